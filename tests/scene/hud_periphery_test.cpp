// The HUD's periphery on the recording device: the small map's geometry,
// colours and picking, the results board and running-order items, the
// replay bar's drag, and the tyre read-outs' temperatures and flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "scene/car_state_panel.h"
#include "scene/custom_views.h"
#include "scene/hud.h"
#include "scene/view_geometry.h"
#include "scene/view_options_rows.h"
#include "scene/replay_bar.h"
#include "scene/results_board.h"
#include "scene/small_map.h"
#include "scene/tyre_readouts.h"
#include "tests/recording_scene.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/text_batch.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/rim_data.h"
#include "world/path.h"
#include "world/world.h"

namespace {

// World positions are fixed point with 65536 units to the metre, so the 500 m used below is
// 32768000 and fits easily in 32 bits.
constexpr int32_t PeriFix = 65536;

// A square loop of `n` nodes, 1000 m a side, centred on the origin.
void MakeSquarePath(Path &path, int n)
{
    // Frees what an earlier call allocated, since tests call this again on the same path to undo
    // their changes.
    path.FreeAll();
    path.nodeCount = n;
    path.nodes = new PathNode[static_cast<size_t>(n)];
    for (int i = 0; i < n; ++i) {
        // The whole part of t picks the side and the fraction is the way along it. With 64 nodes,
        // node 20 has t = 1.25: side 1, a quarter along, at (500, -250).
        const float t = static_cast<float>(i) / static_cast<float>(n) * 4.0f;
        const int sideIndex = static_cast<int>(t);
        const float f = t - static_cast<float>(sideIndex);
        float x = 0.0f;
        float y = 0.0f;
        float dx = 0.0f;
        float dy = 0.0f;
        switch (sideIndex) {
        case 0: x = -500.0f + 1000.0f * f; y = -500.0f; dx = 1.0f; break;
        case 1: x = 500.0f; y = -500.0f + 1000.0f * f; dy = 1.0f; break;
        case 2: x = 500.0f - 1000.0f * f; y = 500.0f; dx = -1.0f; break;
        default: x = -500.0f; y = 500.0f - 1000.0f * f; dy = -1.0f; break;
        }
        path.nodes[i].position[0] = static_cast<int32_t>(x * PeriFix);
        path.nodes[i].position[1] = static_cast<int32_t>(y * PeriFix);
        path.nodes[i].direction[0] = dx;
        path.nodes[i].direction[1] = dy;
        path.nodes[i].leftEdge = -5.0f;
        path.nodes[i].rightEdge = 5.0f;
    }
    // The map draws nothing unless both flags are set, so each test starts from a path that can be
    // drawn.
    path.flags = PathClosedLoop | PathUsesKnowledge;
    path.centre[0] = 0;
    path.centre[1] = 0;
    // The corners lie 707 m from the centre, half the diagonal of the square, so 720 m takes in
    // the whole loop.
    path.radius = 720 * PeriFix;
    path.finishNode = 0;
    // With 64 nodes the splits fall on nodes 16 and 32, two corners of the square. A split of -1
    // is unused.
    path.splitNodes[0] = n / 4;
    path.splitNodes[1] = n / 2;
    path.splitNodes[2] = -1;
}

const float PeriIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

class HudPeripheryTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        ApplyInterfaceColours();
        RefreshMapColours();
        // Screen positions run from -1 to 1, so 5 keeps the mouse away from everything until a
        // test moves it.
        MouseFracX = 5.0f;
        MouseFracY = 5.0f;
        CtrlHeld = 0;
        ShiftHeld = 0;
        OnlineFlag = 0;
        savedRace = RaceObjectPtr;
        // Tests that do not call MakeRace rely on there being no race; the map then draws its
        // ribbon without markers.
        RaceObjectPtr = nullptr;
        MakeSquarePath(path, 64);
    }
    void TearDown() override
    {
        if (race != nullptr) {
            for (PlayerSlot &slot : race->slots) {
                // The cars belong to the fixture, which deletes them below, so the slots let go of
                // them before the race object is deleted.
                slot.car = nullptr;
            }
            // DeleteRaceObject takes no argument and works on the global pointer, so that has to
            // name this test's race first.
            RaceObjectPtr = race;
            DeleteRaceObject();
        }
        for (CarObject *car : cars) {
            delete car;
        }
        RaceObjectPtr = savedRace;
        GameSessionPtr = nullptr;
        CtrlHeld = 0;
        ShiftHeld = 0;
        OnlineFlag = 0;
        RaceKind = 0;
        HudShown = 1;
        ReplayLength = 0;
        ReplayStartTick = 0;
        ReplayBarDragging = 0;
        WindowMouseEvent = {};
        SeekActive = 0;
        BeginInterfaceFrame();
        RecordingSceneTest::TearDown();
    }

    // A race of `count` cars placed along the path's first side, slot 0
    // a human, the others computer drivers; the order is the slot order.
    void MakeRace(int count)
    {
        race = CreateRaceObject();
        race->slotCount = count;
        race->orderCount = static_cast<uint8_t>(count);
        for (int i = 0; i < count; ++i) {
            CarObject *car = new CarObject;
            // Cars stand 50 m apart from x = -400, so car 2 is at x = -300, on the side of the
            // square where y = -500.
            car->position = {(-400 + 50 * i) * PeriFix, -500 * PeriFix, 0};
            std::memcpy(car->orientation, PeriIdentity, sizeof(PeriIdentity));
            car->lapsDone = 1;
            car->progressNode = 2;
            car->nextLine = 1;
            car->pitLaneState = 0;
            // The list is the owner; the slot below just refers to the car.
            cars.push_back(car);
            race->slots[i].car = car;
            race->slots[i].info.kind = i == 0 ? KindLocal : KindLocalAi;
            std::snprintf(race->slots[i].info.name, 24, "Driver %d", i);
            race->runningOrder[i] = static_cast<uint8_t>(i);
        }
    }

    // The screen vertices of every indexed draw, in order.
    std::vector<std::vector<ScreenVertex>> Draws() const
    {
        std::vector<std::vector<ScreenVertex>> out;
        const std::vector<DeviceCall> calls = Device.calls;
        uint32_t stream = 0;
        for (const DeviceCall &call : calls) {
            if (call.name == "SetStreamSource") {
                // A draw call does not name its vertex buffer, so the one bound last is remembered
                // and read when the draw comes up.
                stream = call.args[0];
            } else if (call.name == "DrawIndexedTriangles") {
                const std::vector<uint8_t> bytes = Device.BufferBytes(stream);
                std::vector<ScreenVertex> v(call.args[1]);
                // Copies no more than the smaller of the two sizes, so a buffer shorter than the
                // draw's vertex count is not read past its end.
                std::memcpy(v.data(), bytes.data(), std::min(bytes.size(), v.size() * sizeof(ScreenVertex)));
                out.push_back(v);
            }
        }
        return out;
    }

    Path path;
    RaceObject *race = nullptr;
    RaceObject *savedRace = nullptr;
    std::vector<CarObject *> cars;
};

// --- Small map ---

TEST_F(HudPeripheryTest, MapDrawsNothingWithoutNodesTheFlagsOrARotation)
{
    struct Case {
        const char *what;
        int nodes;
        uint32_t flags;
        float c, s;
    };
    const Case cases[] = {
        {"no nodes", 0, PathClosedLoop | PathUsesKnowledge, 1.0f, 0.0f},
        {"no flag 0", 64, PathUsesKnowledge, 1.0f, 0.0f},
        {"no flag 2", 64, PathClosedLoop, 1.0f, 0.0f},
        {"near vertical", 64, PathClosedLoop | PathUsesKnowledge, 0.00005f, 0.00005f},
    };
    MakeRace(2);
    for (const Case &c : cases) {
        // Each case starts from a fresh path, because the case before may have freed its nodes or
        // cleared a flag.
        MakeSquarePath(path, 64);
        path.flags = c.flags;
        if (c.nodes == 0) {
            path.FreeNodes();
            path.nodeCount = 0;
        }
        // The map is turned by m[1] and m[4]. When both are close to zero, as in the last case,
        // they give no direction to turn it by.
        float m[9] = {1, c.s, 0, 0, c.c, 0, 0, 0, 1};
        Device.ClearLog();
        DrawSmallMap(&path, m, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, cars[0], 0, 0);
        EXPECT_TRUE(Device.CallsNamed("DrawIndexedTriangles").empty()) << c.what;
    }
}

TEST_F(HudPeripheryTest, WithoutARaceTheRibbonIsDrawnWithoutMarkers)
{
    CarObject viewed;
    DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, &viewed, -1, 0);
    const auto draws = Draws();
    // The ribbon is one draw and the markers would be a second, so a single draw means no markers.
    ASSERT_EQ(draws.size(), 1u);
    // A node step of 4 takes 16 of the 64 nodes, with one vertex at each edge of the road.
    EXPECT_EQ(draws[0].size(), 2u * 16u);
    for (const ScreenVertex &v : draws[0]) {
        EXPECT_EQ(v.colour, 0xff808080u);
    }
}

TEST_F(HudPeripheryTest, MarkerColoursFollowTheRelationToTheViewedCar)
{
    MakeRace(2);
    CarObject &viewed = *cars[0];
    CarObject &other = *cars[1];
    // The expected index is 1 or 2 for a human ahead or behind, 3 or 4 for a computer driver, 5
    // for a car more than a lap behind and 6 for one more than a lap ahead. Ahead and behind go by
    // the running order, except that a car in the pit lane counts as ahead.
    struct Case {
        const char *what;
        int place;            // the other car's running-order index (viewed at 3)
        int ai;
        int laps;             // the other car's laps (viewed: 3)
        int node;             // the other car's node (viewed: 10)
        int nextLine;
        int pit;
        int expected;
    };
    // 64 nodes, lap start 0, first split 16: the correction applies beyond
    // node (16 + 64) / 2 = 40 while the next line is 2.
    const Case cases[] = {
        {"human ahead", 1, 0, 3, 20, 1, 0, 1},
        {"human behind", 5, 0, 3, 5, 1, 0, 2},
        {"AI ahead", 1, 1, 3, 20, 1, 0, 3},
        {"AI behind", 5, 1, 3, 5, 1, 0, 4},
        {"more than a lap behind", 5, 1, 1, 5, 1, 0, 5},
        {"more than a lap ahead", 1, 0, 5, 20, 1, 0, 6},
        {"a lap ahead but not past it", 1, 0, 4, 5, 1, 0, 1},
        {"next line 2 past the midpoint counts a lap less", 1, 0, 4, 50, 2, 0, 1},
        {"the same without next line 2", 1, 0, 4, 50, 1, 0, 6},
        {"next line 2 before the midpoint", 1, 0, 4, 30, 2, 0, 6},
        {"in the pit lane counts ahead", 5, 1, 3, 5, 1, 1, 3},
    };
    // A car on lap 4 at node 50 is 64 + 40 nodes ahead of this one, more than a lap, which gives
    // index 6. If the correction takes one lap off, it is 40 nodes ahead and gets index 1.
    viewed.lapsDone = 3;
    viewed.progressNode = 10;
    viewed.nextLine = 1;
    for (const Case &c : cases) {
        other.lapsDone = static_cast<uint16_t>(c.laps);
        other.progressNode = c.node;
        other.nextLine = static_cast<uint8_t>(c.nextLine);
        other.pitLaneState = static_cast<uint8_t>(c.pit);
        EXPECT_EQ(MapCarColourIndex(&path, &other, c.place, c.ai, &viewed, 3), c.expected) << c.what;
    }
}

TEST_F(HudPeripheryTest, WithoutARunningOrderALapCountOfZeroAddsOne)
{
    MakeRace(4);
    // With an empty running order there are no places to compare, so the colours come from the
    // driver kind and the lap count.
    race->orderCount = 0;
    cars[1]->lapsDone = 0;   // AI, no laps: 4
    cars[2]->lapsDone = 2;   // AI with laps: 3
    race->slots[3].info.kind = KindRemote;
    cars[3]->lapsDone = 0;   // human, no laps: 2
    DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, cars[0], -1, 0);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    const std::vector<ScreenVertex> &markers = draws[1];
    // Four cars with four vertices each, so the first vertex of marker m is at m * 4.
    ASSERT_EQ(markers.size(), 16u);
    // The other cars come in slot order and the viewed car, with colour 0, comes last, so its
    // marker lies on top of the rest.
    const uint32_t expected[4] = {MapMarkerColours[4], MapMarkerColours[3], MapMarkerColours[2],
                                  MapMarkerColours[0]};
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(markers[static_cast<size_t>(m) * 4].colour, expected[m]) << "marker " << m;
    }
}

TEST_F(HudPeripheryTest, TheFirstOfTwoEquallyNearMarkersKeepsThePickAndTheViewedCarIsNeverPicked)
{
    MakeRace(3);
    // Cars 1 and 2 at the same point; the order is walked from the last
    // place, so car 2 is drawn first.
    cars[2]->position = cars[1]->position;
    MapTransform t;
    // The position and size must be those passed to DrawSmallMap below, or the mouse would miss
    // the marker it is meant to hit.
    ASSERT_TRUE(MapTransformOf(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, &t));
    MapPointToScreen(t, cars[1]->position.x, cars[1]->position.y, &MouseFracX, &MouseFracY);
    // A later marker has to be strictly nearer to take over the pick, so on a tie the one drawn
    // first is returned.
    EXPECT_EQ(DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, cars[0], 0, 1), cars[2]);
    // The mouse on the viewed car alone: nothing is picked.
    MapPointToScreen(t, cars[0]->position.x, cars[0]->position.y, &MouseFracX, &MouseFracY);
    EXPECT_EQ(DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, cars[0], 0, 1), nullptr);
    // Without the pick flag nothing is picked either.
    MapPointToScreen(t, cars[1]->position.x, cars[1]->position.y, &MouseFracX, &MouseFracY);
    EXPECT_EQ(DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, cars[0], 0, 0), nullptr);
}

TEST_F(HudPeripheryTest, AClickOnAMarkerViewsThatCarAndTheClickIsUsedUp)
{
    MakeRace(3);
    GameSession session;
    GameSessionPtr = &session;
    session.viewedCar = cars[0];
    World *world = WorldCreate();
    World *savedWorld = CurrentWorld;
    CurrentWorld = world;
    // This form of DrawSmallMap takes no path argument, so the fixture's path is lent to the
    // current world.
    world->currentPath = &path;
    const uint32_t savedFlags = ScreenFlags;
    ScreenFlags &= ~0x40000u;
    MapTransform t;
    ASSERT_TRUE(MapTransformOf(&path, PeriIdentity, 0.56f, -1.0f, 0.22f, &t));
    MapPointToScreen(t, cars[2]->position.x, cars[2]->position.y, &MouseFracX, &MouseFracY);
    // Without a click nothing changes.
    HudClick = 0;
    DrawSmallMap(cars[0], 2, 0.56f, -1.0f, 0.22f, 0xff808080u);
    EXPECT_EQ(session.viewedCar, cars[0]);
    HudClick = 1;
    DrawSmallMap(cars[0], 2, 0.56f, -1.0f, 0.22f, 0xff808080u);
    EXPECT_EQ(session.viewedCar, cars[2]);
    // The click is cleared once it has been acted on, so nothing drawn later in the frame can
    // react to it as well.
    EXPECT_EQ(HudClick, 0u);
    // The path is a member of the fixture, so the world has to let go of it before it is
    // destroyed.
    world->currentPath = nullptr;
    CurrentWorld = savedWorld;
    WorldDestroy(world);
    ScreenFlags = savedFlags;
    GameSessionPtr = nullptr;
}

TEST_F(HudPeripheryTest, StartAndSplitNodesStandOutOnlyWithSplitsAndNodeStepOne)
{
    CarObject viewed;
    DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 1, &viewed, -1, 0);
    auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // All 64 nodes are drawn with two vertices each, so node i starts at vertex 2 * i.
    ASSERT_EQ(draws[0].size(), 128u);
    EXPECT_EQ(draws[0][0].colour, MapLapStartColour);
    EXPECT_EQ(draws[0][2 * 16].colour, MapSplitColour);
    EXPECT_EQ(draws[0][2 * 32].colour, MapSplitColour);
    EXPECT_EQ(draws[0][2 * 5].colour, 0xff808080u);
    // Node step 4: every node in the given colour.
    Device.ClearLog();
    DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 4, &viewed, -1, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0][0].colour, 0xff808080u);
    // No splits: node step 1 shows no marked node either.
    path.splitNodes[0] = path.splitNodes[1] = path.splitNodes[2] = -1;
    // Draws walks the whole log, so without this the earlier ribbon would be returned as well.
    Device.ClearLog();
    DrawSmallMap(&path, PeriIdentity, -1.0f, -1.0f, 0.22f, 0xff808080u, 1, &viewed, -1, 0);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0][0].colour, 0xff808080u);
}

// --- Results board and running-order list ---

std::vector<const InterfaceItem *> ItemsWithText(const char *text)
{
    // The result points into the live item table, so use it before the next interface frame reuses
    // the entries. Whole strings are compared, so a search for Name 1 does not find Name 10.
    std::vector<const InterfaceItem *> out;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const char *t = static_cast<const char *>(InterfaceItems[i].Text.p);
        if (t != nullptr && std::strcmp(t, text) == 0) {
            out.push_back(&InterfaceItems[i]);
        }
    }
    return out;
}

void FillResults(RaceObject *race, int count)
{
    race->resultCount = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        RaceResult &r = race->results[i];
        // Clears the whole entry first, so no flag or time from an earlier fill is left over.
        r = RaceResult{};
        std::snprintf(r.name, sizeof(r.name), "Name %d", i);
        std::snprintf(r.userName, sizeof(r.userName), "user%d", i);
        // Copies the three letters and their terminator, filling the four bytes of the word.
        std::memcpy(&r.carWord, "XRG", 4);
        r.laps = 3;
        // Times are in hundredths of a second. Result 1 is 100 behind the leader, which the board
        // shows as +0:01.00.
        r.raceTime = 20000u + static_cast<uint32_t>(i) * 100u;
        r.bestLap = 6000u + static_cast<uint32_t>(i);
        r.flags = ResultFinal;
    }
}

TEST_F(HudPeripheryTest, TwentyFiveResultsScaleEveryRowAndColumn)
{
    MakeRace(2);
    FillResults(race, 25);
    BeginInterfaceFrame();
    DrawResultsBoard(cars[0], -0.5f);
    // The board has room for 24 results at full size. With 25, each height and column offset
    // shrinks to 0.96 of its size, measured from the right edge and the given top.
    const float k = 24.0f / 25.0f;
    const auto driver = ItemsWithText(Tx(Text_3a_capsdrvr));
    ASSERT_EQ(driver.size(), 1u);
    EXPECT_NEAR(driver[0]->y1 - driver[0]->y0, 0.04f * k, 1e-6f);
    EXPECT_NEAR(driver[0]->y0, -0.5f + 0.04f * k, 1e-6f);
    EXPECT_NEAR(driver[0]->x0, 1.0f - 0.55f * k, 1e-6f);
    EXPECT_NEAR(driver[0]->x1, 1.0f - 0.35f * k, 1e-6f);
    const auto last = ItemsWithText("Name 24");
    ASSERT_EQ(last.size(), 1u);
    // The headings are one row below the top and result i is at row i + 2, so result 24 is at row
    // 26: -0.5 + 0.0384 * 26 = 0.4984.
    EXPECT_NEAR(last[0]->y0, -0.5f + 0.04f * k * 26.0f, 1e-5f);
    // Gaps after the leader, full time for the leader.
    EXPECT_EQ(ItemsWithText("+0:01.00").size(), 1u);
}

TEST_F(HudPeripheryTest, SingleCarModeShowsTwelveRowsFromItsFirstAndNoPitOrPenaltyColumns)
{
    MakeRace(2);
    FillResults(race, 20);
    race->hotLapMode = 1;
    // Twelve rows from 3 on cover results 3 to 14, which is the range the loop below expects.
    race->listScroll = 3;
    BeginInterfaceFrame();
    DrawResultsBoard(cars[0], -0.5f);
    int rows = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "Name " + std::to_string(i);
        const size_t n = ItemsWithText(name.c_str()).size();
        EXPECT_EQ(n, i >= 3 && i < 15 ? 1u : 0u) << name;
        rows += static_cast<int>(n);
    }
    EXPECT_EQ(rows, 12);
    EXPECT_TRUE(ItemsWithText("PIT").empty());
    EXPECT_TRUE(ItemsWithText("PTY").empty());
    // The columns moved right by 0.1.
    const auto driver = ItemsWithText(Tx(Text_3a_capsdrvr));
    ASSERT_EQ(driver.size(), 1u);
    // Twenty results need no shrinking, so the offset of 0.55 is used as it is, from 1.1 instead
    // of 1.0.
    EXPECT_NEAR(driver[0]->x0, 1.1f - 0.55f, 1e-6f);
}

TEST_F(HudPeripheryTest, PenaltyMarkersTakeTheirPrecedence)
{
    struct Case {
        uint8_t flags;
        const char *marker;
    };
    // The first four rows also set flags that rank lower than the expected marker, so a wrong
    // order of tests would show. The ranking is 30, 45, DT, SG, then PIT.
    const Case cases[] = {
        {ResultPenalty30 | ResultPenalty45 | ResultDisqualifiedA | ResultDisqualifiedB | ResultMissedPit, "[30]"},
        {ResultPenalty45 | ResultDisqualifiedA | ResultMissedPit, "[45]"},
        {ResultDisqualifiedA | ResultDisqualifiedB, "[DT]"},
        {ResultDisqualifiedB | ResultMissedPit, "[SG]"},
        {ResultMissedPit, "[PIT]"},
        {ResultFinal, ""},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(PenaltyMarker(c.flags), c.marker) << static_cast<int>(c.flags);
    }
}

TEST_F(HudPeripheryTest, CtrlShiftOnlineShowsUserNamesAndAClickOnANameViewsThatCar)
{
    MakeRace(3);
    FillResults(race, 3);
    for (int i = 0; i < 3; ++i) {
        // The slots take the names used in the results, so the check that Name 2 is absent covers
        // the board and the position list together.
        std::snprintf(race->slots[i].info.name, 24, "Name %d", i);
    }
    GameSession session;
    GameSessionPtr = &session;
    session.viewedCar = cars[0];
    CtrlHeld = 1;
    ShiftHeld = 1;
    OnlineFlag = 1;
    BeginInterfaceFrame();
    DrawResultsBoard(cars[0], -0.5f);
    DrawPositionList(nullptr, cars[0], 0, 1.0f);
    // Expected once on the board and once in the position list.
    EXPECT_EQ(ItemsWithText("user2").size(), 2u);
    EXPECT_TRUE(ItemsWithText("Name 2").empty());
    // Offline the names show.
    OnlineFlag = 0;
    BeginInterfaceFrame();
    DrawPositionList(nullptr, cars[0], 0, 1.0f);
    const auto name = ItemsWithText("Name 2");
    ASSERT_EQ(name.size(), 1u);
    // The list takes a width of 0.225 from the right edge it was given and leaves the new limit in
    // the shared variable.
    EXPECT_NEAR(HudRightLimit, 1.0f - 0.225f, 1e-6f);
    ASSERT_NE(name[0]->Callback, nullptr);
    // Calls the item as a click would, with the owner and parameter stored in it; the parameter
    // leads to slot 2 and its car.
    name[0]->Callback(name[0]->Owner, 1, name[0]->Param.i);
    EXPECT_EQ(session.viewedCar, cars[2]);
    // An empty slot views nothing.
    ViewCarOfSlot(7);
    EXPECT_EQ(session.viewedCar, cars[2]);
    GameSessionPtr = nullptr;
}

// --- Replay bar ---

TEST_F(HudPeripheryTest, AReplayOfLengthZeroDrawsTheButtonsButNoTrackAndCannotBeDragged)
{
    MakeRace(1);
    ReplayLength = 0;
    // Shared with the position list, which moves it to the left, so the replay bar tests set it
    // themselves.
    HudRightLimit = 1.0f;
    BeginInterfaceFrame();
    DrawReplayBar(nullptr, nullptr);
    EXPECT_EQ(InterfaceItemCount, 6);
    EXPECT_TRUE(Device.CallsNamed("DrawIndexedTriangles").empty());
    // The same point starts a drag in the next test, so the refusal here is due to the length of
    // zero and not to a miss.
    MouseFracX = 0.0f;
    MouseFracY = 0.97f;
    EXPECT_EQ(BeginReplayBarDrag(), 0);
    EXPECT_EQ(ReplayBarDragging, 0);
}

TEST_F(HudPeripheryTest, DraggingPastTheEndsSeeksToTheLastOrFirstTickAndARightClickCancels)
{
    MakeRace(1);
    GameSession session;
    GameSessionPtr = &session;
    race->tick = 1000;
    ReplayStartTick = 1000;
    ReplayLength = 5000;
    HudRightLimit = 1.0f;
    struct Case {
        float dragTo;
        int32_t target;
    };
    // The target is held between the first tick, 1000, and the last, 1000 + 5000 = 6000. The
    // middle of the track is at x = 0, which gives 1000 + 2500 = 3500.
    for (const Case &c : {Case{2.0f, 6000}, Case{-2.0f, 1000}, Case{0.0f, 3500}}) {
        // The previous case leaves its drag open, since the loop does not call EndReplayBarDrag.
        ReplayBarDragging = 0;
        MouseFracX = 0.0f;
        MouseFracY = 0.97f;
        // The drag has to begin with the mouse on the track; after that the mouse may leave it,
        // and the target stops at the ends.
        ASSERT_EQ(BeginReplayBarDrag(), 1);
        MouseFracX = c.dragTo;
        DragTargetFromMouse();
        EXPECT_EQ(ReplayBarTarget, c.target) << c.dragTo;
    }
    // The left button up seeks (forward from tick 1000).
    ReplayBarDragging = 0;
    MouseFracX = 0.79f;
    ASSERT_EQ(BeginReplayBarDrag(), 1);
    WindowMouseEvent = {};
    EndReplayBarDrag();
    EXPECT_EQ(ReplayBarDragging, 0);
    EXPECT_EQ(SeekActive, 1u);
    EXPECT_EQ(SeekTarget, ReplayBarTarget);
    // A right click during a drag leaves the replay where it was.
    SeekActive = 0;
    SeekTarget = 0;
    MouseFracX = 0.5f;
    ASSERT_EQ(BeginReplayBarDrag(), 1);
    WindowMouseEvent.right = 1;
    EndReplayBarDrag();
    EXPECT_EQ(ReplayBarDragging, 0);
    EXPECT_EQ(SeekActive, 0u);
    EXPECT_EQ(SeekTarget, 0);
    GameSessionPtr = nullptr;
}

TEST_F(HudPeripheryTest, TheBarHidesWithTheHudUnlessKeysAreCapturedAndTheLabelShowsTheLengthWithCtrlShift)
{
    MakeRace(1);
    race->tick = 1500;
    ReplayStartTick = 1000;
    ReplayLength = 6000;
    HudShown = 2;
    BeginInterfaceFrame();
    DrawReplayBar(nullptr, nullptr);
    EXPECT_EQ(InterfaceItemCount, 0);
    // Stands in for a screen that is capturing keys, which brings the bar back although the HUD is
    // hidden.
    ReplayBarLinks.keyCapture = [] { return 1; };
    DrawReplayBar(nullptr, nullptr);
    // The hidden call before added nothing to this interface frame, so all six items come from the
    // second call.
    EXPECT_EQ(InterfaceItemCount, 6);
    ReplayBarLinks.keyCapture = nullptr;
    HudShown = 1;
    DrawReplayBar(nullptr, nullptr);
    // The position is counted from the replay's first tick: 1500 - 1000 = 500 hundredths, or five
    // seconds. The full length of 6000 is the minute expected further down.
    EXPECT_STREQ(ReplayBarLabel, "0:05.00");
    CtrlHeld = 1;
    ShiftHeld = 1;
    DrawReplayBar(nullptr, nullptr);
    EXPECT_STREQ(ReplayBarLabel, "1:00.00");
}

// --- Tyre read-outs ---

TEST(TyreReadouts, TemperatureColourRunsFromBlackThroughBlueAndGreenToRed)
{
    // 358.15 K is 85 degrees Celsius. The cases give the difference from this reference, not the
    // temperature itself.
    const float ref = 358.15f;
    struct Case {
        float d;
        uint32_t colour;
    };
    // Green is at the reference, red from 25 above and black from 50 below. At -37.5 the colour is
    // half way from black to full blue at -25, and half of 255, truncated, is 0x7f.
    const Case cases[] = {
        {0.0f, 0xff00ff00u},  {25.0f, 0xffff0000u}, {40.0f, 0xffff0000u},
        {-50.0f, 0xff000000u}, {-60.0f, 0xff000000u}, {-37.5f, 0xff00007fu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TemperatureColour(ref + c.d, ref), c.colour) << c.d;
    }
    // Comparisons with NaN are false, so it would slip through range tests; the expected result is
    // black.
    EXPECT_EQ(TemperatureColour(std::nanf(""), ref), 0xff000000u);
}

TEST(TyreReadouts, TemperaturesClampAndNeverShowNan)
{
    CarWheel wheel;
    RimData axle{};
    axle.treadSectionArea = 0.01f;
    axle.outerRadius = 0.3f;
    wheel.tread[0].sections[1].thickness = 0.009f;
    wheel.tread[0].sections[1].bulkHeat = 0.0f;
    // No heat over a real thickness is 0 K, or -273.15 degrees Celsius, and the display stops at
    // -99.
    EXPECT_EQ(ShownCelsius(ZoneTemperature(wheel, axle, 0, 1)), -99.0f);
    // No thickness: 0 / 0.
    wheel.tread[0].sections[1].thickness = 0.0f;
    EXPECT_EQ(ShownCelsius(ZoneTemperature(wheel, axle, 0, 1)), -99.0f);
    wheel.tread[0].sections[1].bulkHeat = 1.0f;
    // One over zero is infinity, which stops at the upper limit of 999, while the NaN above shows
    // as the lower one.
    EXPECT_EQ(ShownCelsius(ZoneTemperature(wheel, axle, 0, 1)), 999.0f);
    EXPECT_EQ(ShownCelsius(373.15f), 100.0f);
}

TEST(TyreReadouts, ARemoteCarShowsSegmentZeroAndALocalOneFollowsTheRotation)
{
    CarWheel wheel;
    // Three sixteenths of a turn on a tread of 16 segments. The shown segment lies half a turn on,
    // so 3 + 8 = 11, and a wheel that has not turned shows 8.
    wheel.rotation = 6.2831853f * 3.0f / 16.0f;
    EXPECT_EQ(ShownTreadSegment(wheel, 1), 0);
    EXPECT_EQ(ShownTreadSegment(wheel, 0), 11);
    wheel.rotation = 0.0f;
    EXPECT_EQ(ShownTreadSegment(wheel, 0), 8);
    wheel.rotation = -6.2831853f * 9.0f / 16.0f;
    // -9 + 8 = -1 wraps round to 15, so a negative rotation still gives a valid segment number.
    EXPECT_EQ(ShownTreadSegment(wheel, 0), 15);
}

TEST_F(HudPeripheryTest, TheYellowStateColourLastsOneFrame)
{
    MakeRace(1);
    CarObject &car = *cars[0];
    car.wheelCount = 1;
    car.wheels = new CarWheel[1];
    CarWheel &wheel = car.wheels[0];
    wheel.suspensionType = 4;
    wheel.springState = 2;
    wheel.toeState = 2;
    wheel.lowerArmState = 2;
    wheel.upperArmState = 3;
    DrawWheelInfoBlocks(0.9f, car, 0, 0, 0);
    // Drawing itself steps a state of 2 down to 1, which is why the yellow lasts one frame. A
    // state of 3 is left as it is.
    EXPECT_EQ(wheel.springState, 1);
    EXPECT_EQ(wheel.toeState, 1);
    EXPECT_EQ(wheel.lowerArmState, 1);
    EXPECT_EQ(wheel.upperArmState, 3);
    // The first frame drew yellow; the next draws none.
    const auto yellow = [&] {
        int n = 0;
        for (const auto &draw : Draws()) {
            for (const ScreenVertex &v : draw) {
                n += v.colour == 0xffffff00u ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(yellow(), 0);
    // Without this the yellow vertices of the first frame would still be in the log and would be
    // counted again.
    Device.ClearLog();
    DrawWheelInfoBlocks(0.9f, car, 0, 0, 0);
    EXPECT_EQ(yellow(), 0);
}

}  // namespace

// --- Car-state panels ---

namespace {

// Adds a car with one axle's geometry to the race fixture and collects the texts drawn, so tests
// can check the panel by its line colours and by its wording.
class CarStatePanelTest : public HudPeripheryTest {
protected:
    // A double-wishbone front axle of two wheels (or one).
    void MakeAxleCar(int wheels)
    {
        MakeRace(1);
        CarObject &car = *cars[0];
        car.wheelCount = wheels;
        car.wheels = new CarWheel[static_cast<size_t>(wheels)];
        // The panel tests draw axle 1, so the geometry is set here and each wheel's axleIndex has
        // to name the same axle.
        RimData &axle = car.axles[1];
        axle.suspensionType = 4;
        axle.firstArmLength = 0.35f;
        axle.secondArmLength = 0.3f;
        axle.uprightLength = 0.25f;
        axle.outerRadius = 0.3f;
        axle.rimRadius = 0.2f;
        axle.tyreWidth = 0.2f;
        for (int i = 0; i < wheels; ++i) {
            CarWheel &w = car.wheels[i];
            // Wheel 0 is on the negative side and the other on the positive one, and the x values
            // below are mirrored by this sign. A car with one wheel has just the first.
            const float side = i == 0 ? -1.0f : 1.0f;
            w.side = side;
            w.axleIndex = 1;
            w.suspensionType = 4;
            w.radius = 0.3f;
            w.firstArmPivot[0] = side * 0.3f;
            w.firstArmPivot[2] = 0.1f;
            w.secondArmPivot[0] = side * 0.35f;
            w.secondArmPivot[2] = 0.35f;
            w.centre[0] = side * 0.75f;
            w.centre[2] = 0.3f;
            // With the centre at 0.3 this puts the contact point at height 0, on the ground.
            w.contactOffset[2] = -0.3f;
            w.steerAxis[2] = 1.0f;
            w.axleDirection[0] = 1.0f;
            w.position[0] = side * 0.75f;
            // The forces must not be zero, because a test looks for the lines that show them.
            w.contactForce[2] = 3000.0f;
            w.contactForce[0] = 500.0f * side;
        }
        car.halfWidth = 0.9f;
    }
    void SetUp() override
    {
        HudPeripheryTest::SetUp();
        // The list is static and outlives a test, so texts from the test before are dropped here.
        PanelTexts().clear();
        SetHudTextSink([](const HudDrawnItem &item) { PanelTexts().push_back(item.text); });
    }
    void TearDown() override
    {
        SetHudTextSink(nullptr);
        HudPeripheryTest::TearDown();
    }
    // A static list, because the text sink is a lambda without captures and cannot reach a member
    // of the fixture.
    static std::vector<std::string> &PanelTexts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    // Counts the texts gathered since the list was last cleared, so tests take the difference
    // before and after a draw.
    int TextQuads() const { return static_cast<int>(PanelTexts().size()); }
    bool Shown(const std::string &start) const
    {
        for (const std::string &t : PanelTexts()) {
            // Looking back from position 0 can match just at the start, which makes this a test
            // for a prefix.
            if (t.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

}  // namespace

TEST_F(CarStatePanelTest, AHalfWidthBelowHalfAMetreDrawsAtTheHalfMetreScale)
{
    // The scale divides by the half width but by no less than 0.5: a half width of 0.3 or 0.5
    // gives 0.9 * 0.4 / 0.5 = 0.72, and 0.9 gives 0.4.
    MakeAxleCar(2);
    cars[0]->halfWidth = 0.3f;
    EXPECT_FLOAT_EQ(CarStatePanelScale(*cars[0], 0.9f), 0.9f * 0.4f / 0.5f);
    cars[0]->halfWidth = 0.5f;
    EXPECT_FLOAT_EQ(CarStatePanelScale(*cars[0], 0.9f), 0.9f * 0.4f / 0.5f);
    cars[0]->halfWidth = 0.9f;
    EXPECT_FLOAT_EQ(CarStatePanelScale(*cars[0], 0.9f), 0.9f * 0.4f / 0.9f);
}

TEST_F(CarStatePanelTest, ARemoteCarShowsLinksAndProfilesButNoMarksFiguresOrTrack)
{
    MakeAxleCar(2);
    CarObject &car = *cars[0];
    const int textBefore = TextQuads();
    DrawCarStatePanel(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    const int localText = TextQuads() - textBefore;
    // The parts of the panel are told apart by colour, so counting vertices of one colour shows
    // whether that part was drawn.
    const auto countColour = [&](uint32_t colour) {
        int n = 0;
        for (const auto &draw : Draws()) {
            for (const ScreenVertex &v : draw) {
                n += v.colour == colour ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(countColour(0xff008080u), 0);   // contact force lines
    EXPECT_GT(countColour(0xffff0000u), 0);   // upper arms
    Device.ClearLog();
    car.isRemote = 1;
    const int remoteBefore = TextQuads();
    DrawCarStatePanel(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    const int remoteText = TextQuads() - remoteBefore;
    EXPECT_EQ(countColour(0xff008080u), 0);
    EXPECT_EQ(countColour(0xff708070u) + countColour(0xff807070u), 0);
    EXPECT_GT(countColour(0xffff0000u), 0);
    EXPECT_GT(countColour(0xffd0d0d0u), 0);   // profiles
    EXPECT_EQ(localText, 10);    // four figures a wheel, title, track
    EXPECT_EQ(remoteText, 1);    // the title alone
    car.isRemote = 0;
}

TEST_F(CarStatePanelTest, OneWheelShowsNoTrackWidthAndTheCarIsNeverChanged)
{
    MakeAxleCar(2);
    CarObject &car = *cars[0];
    car.wheels[0].compression = 0.05f;
    std::vector<uint8_t> before(sizeof(CarWheel) * 2);
    // A plain byte copy, used for comparison alone, which shows a change to any field of either
    // wheel.
    std::memcpy(before.data(), car.wheels, before.size());
    int start = TextQuads();
    DrawCarStatePanel(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    const int two = TextQuads() - start;
    EXPECT_EQ(std::memcmp(before.data(), car.wheels, before.size()), 0);
    // Just the count changes and the array keeps both wheels. The count is put back after the
    // draw, before the car is deleted.
    car.wheelCount = 1;
    start = TextQuads();
    DrawCarStatePanel(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    const int one = TextQuads() - start;
    car.wheelCount = 2;
    EXPECT_EQ(two, 10);
    // Four figures and the title. The track needs two wheels, so it drops out along with the
    // second wheel's figures.
    EXPECT_EQ(one, 5);
    EXPECT_TRUE(Shown("Track : "));
    // The earlier draw with two wheels left its track text in the list, which would make the check
    // for its absence fail.
    PanelTexts().clear();
    car.wheelCount = 1;
    DrawCarStatePanel(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    car.wheelCount = 2;
    EXPECT_FALSE(Shown("Track"));
    EXPECT_TRUE(Shown("FRONT : Double Wishbone"));
}

// --- View options rows ---

namespace {

class ViewOptionsRowsTest : public RecordingSceneTest {
protected:
    void SetUp() override
    {
        RecordingSceneTest::SetUp();
        // The tests change view settings that outlive them, so the defaults are set and applied
        // both here and in tear-down.
        SetDefaultViewGeometry();
        ApplyViewGeometry();
        BeginInterfaceFrame();
    }
    void TearDown() override
    {
        SetDefaultViewGeometry();
        ApplyViewGeometry();
        BeginInterfaceFrame();
        CarViews.changed = 0;
        RecordingSceneTest::TearDown();
    }
    const InterfaceItem *ItemStarting(const char *start) const
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const char *t = static_cast<const char *>(InterfaceItems[i].Text.p);
            const int textKind = InterfaceItems[i].Kind == ItemButton || InterfaceItems[i].Kind == ItemTextLeft;
            // The kind and the null test come first, so strncmp reads the text of buttons and
            // left-aligned texts alone.
            if (textKind && t != nullptr && std::strncmp(t, start, std::strlen(start)) == 0) {
                return &InterfaceItems[i];
            }
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(ViewOptionsRowsTest, NumberEntriesClampScreensAndWidths)
{
    ASSERT_NE(CurrentViewGeometry, nullptr);
    struct Case {
        void (*answer)(MenuPage *, const char *);
        const char *text;
        // A pointer to a member, so one table can check several answer functions, each against its
        // own field.
        int ViewGeometry::*field;
        int stored;
    };
    // Screen counts are held between 0 and 5. A width of 500 is raised to 1024 and one of 9000 cut
    // to 4096, while values inside the limits are stored as typed.
    const Case cases[] = {
        {ViewLeftScreensAnswer, "7", &ViewGeometry::leftScreens, 5},
        {ViewLeftScreensAnswer, "-1", &ViewGeometry::leftScreens, 0},
        {ViewRightScreensAnswer, "2", &ViewGeometry::rightScreens, 2},
        {ViewMainWidthAnswer, "500", &ViewGeometry::mainWidth, 1024},
        {ViewSideWidthAnswer, "9000", &ViewGeometry::sideWidth, 4096},
        {ViewSideWidthAnswer, "2000", &ViewGeometry::sideWidth, 2000},
    };
    for (const Case &c : cases) {
        c.answer(nullptr, c.text);
        EXPECT_EQ(CurrentViewGeometry->*c.field, c.stored) << c.text;
    }
    // An empty answer changes nothing.
    ViewSideWidthAnswer(nullptr, "");
    // The last case of the table left 2000 here, so the order of the cases matters to this check.
    EXPECT_EQ(CurrentViewGeometry->sideWidth, 2000);
}

TEST_F(ViewOptionsRowsTest, ReportLinesFollowTheLayout)
{
    char lines[3][96];
    CurrentViewGeometry->fullWidthExternal = 1;
    // Full width takes precedence over the chosen area, so all four areas must give the same line.
    for (int area = 0; area < 4; ++area) {
        ExternalViewArea = area;
        const int n = ViewOptionsReport(1, lines);
        // The line on external views is the last one returned and the one on driving views the
        // first, so the tests index from both ends.
        EXPECT_STREQ(lines[n - 1], "External views will use full width") << area;
    }
    CurrentViewGeometry->fullWidthExternal = 0;
    ExternalViewArea = 2;
    int n = ViewOptionsReport(1, lines);
    EXPECT_STREQ(lines[n - 1], "External views will use 16:9 aspect ratio");
    // A total field of view of zero stands for a layout that cannot be built. The results are set
    // directly from here on, so the wording is tested without a matching geometry.
    ViewTotalFov = 0.0f;
    ViewOptionsReport(1, lines);
    EXPECT_STREQ(lines[0], "Invalid driving view settings");
    ViewTotalFov = 1.5f;
    ViewScreenCount = 3;
    ViewTooNarrow = 1;
    n = ViewOptionsReport(1, lines);
    EXPECT_STREQ(lines[0], "Driving views will use 3 renders");
    EXPECT_STREQ(lines[1], "Not wide enough for true 3-screen setup");
    ViewScreenCount = 1;
    ViewTooNarrow = 0;
    ViewOptionsReport(1, lines);
    EXPECT_STREQ(lines[0], "Driving views will use a single render");
}

TEST_F(ViewOptionsRowsTest, RowsOfTheDrivingViewsAndTheirActions)
{
    ViewLeftScreensAnswer(nullptr, "0");
    ViewRightScreensAnswer(nullptr, "0");
    float y = -0.5f;
    ViewOptionsScreen(nullptr, &y, 1);
    // The screen moves y down past the rows it added, so a caller can carry on below them.
    EXPECT_GT(y, -0.5f);
    // The layout buttons: "< 0", "1", "0 >"; the left one asks for a number.
    const InterfaceItem *left = ItemStarting("\x8B 0");
    ASSERT_NE(left, nullptr);
    // Compared by address, since an item refers to an entry in the shared colour table and does
    // not hold a colour of its own.
    EXPECT_EQ(left->Colour, &InterfaceColours.textUnselected);
    // The report: the resulting field of view, or the refusal of a layout
    // that cannot be built.
    ASSERT_NE(ItemStarting(ViewTotalFov != 0.0f ? "Resulting field of view" : "Invalid driving view settings"), nullptr);
    // The field of view's slider (the first row with one screen) marks the
    // custom view set changed.
    CarViews.changed = 0;
    bool found = false;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemFloatSlider && item.Callback != nullptr) {
            // Calls the slider's action directly, without moving it, to show that the action alone
            // marks the set as changed.
            item.Callback(nullptr, 0, 0);
            found = true;
            break;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(CarViews.changed, 1u);
    // A left screen set: the button shows it in the selected colours.
    ViewLeftScreensAnswer(nullptr, "1");
    // Starts with an empty item list, so neither the old button nor the report from the first pass
    // can be found by mistake.
    BeginInterfaceFrame();
    y = -0.5f;
    ViewOptionsScreen(nullptr, &y, 0);
    left = ItemStarting("\x8B 1");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Colour, &InterfaceColours.textSelected);
    // The last argument was 0 this time, which leaves out the report.
    EXPECT_EQ(ItemStarting("Resulting field of view"), nullptr);
}
