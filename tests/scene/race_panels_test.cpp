// The pit instructions and live settings panels over a bare car with a
// set-up, its player slot and the car's packet countdowns.
#include "scene/race_panels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "race/race_object.h"
#include "scene/hud.h"
#include "vehicle/car_data_file.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"
#include "vehicle/car_setup.h"
#include "vehicle/race_hooks.h"

namespace {

using Packet = std::vector<uint8_t>;

struct PanelText {
    std::string text;
    float y;
    uint32_t colour;
};

struct PanelSeen {
    CarObject *car = nullptr;
    PlayerSlot *slot = nullptr;
    std::vector<Packet> packets;
    std::vector<PanelText> texts;
};
PanelSeen panelSeen;

void RecordPanelText(const HudDrawnItem &item)
{
    panelSeen.texts.push_back({item.text != nullptr ? item.text : "", item.y, item.colour});
}

// A car of 1000 kg (anti-roll limit 130000 N/m) with adjustable wings,
// front tyres of 200 kPa and rear ones of 140 kPa by its default set-up,
// in slot 0 of an offline race (player id 3).
struct RacePanelsTest : ::testing::Test {
    std::unique_ptr<CarObject> car = std::make_unique<CarObject>();
    std::unique_ptr<PlayerSlot> slot = std::make_unique<PlayerSlot>();
    CarSetup fitted{};
    PitStrategy savedStrategy{};
    uint32_t savedUnit = 0;

    void SetUp() override
    {
        savedStrategy = DefaultPitStrategy;
        savedUnit = PressureUnitBar;
        DefaultPitStrategy = PitStrategy{50, 10, 20, 0};
        PressureUnitBar = 0;
        InfoPanelRow = 0;
        *slot = PlayerSlot{};
        std::memcpy(slot->info.fuel, &DefaultPitStrategy, 4);
        panelSeen = PanelSeen{};
        panelSeen.car = car.get();
        panelSeen.slot = slot.get();
        VehicleRaceHooks = {};
        VehicleRaceHooks.slotCount = [] { return 1; };
        VehicleRaceHooks.slotCar = [](int) { return panelSeen.car; };
        RaceServices = {};
        RaceServices.slotRecord = [](int) { return panelSeen.slot; };
        RaceServices.playerId = [](const PlayerSlot *) { return uint8_t{3}; };
        RaceServices.queueGamePacket = [](const uint8_t *b, int n) { panelSeen.packets.emplace_back(b, b + n); };
        SetHudTextSink(RecordPanelText);

        car->isRemote = 0;
        car->bodyMass = 1000.0f;
        car->engine.maxPower = 0.0f;
        car->dragCoefficientTotal = 1.0f;
        car->liftCoefficientTotal = 0.0f;
        car->vehicleClass = 0;
        car->dataFlags = 0;
        car->setupRanges[0] = 0;   // rear wing 0..10
        car->setupRanges[1] = 10;
        car->setupRanges[4] = 2;   // front wing 2..20
        car->setupRanges[5] = 20;
        car->wings[0].flags = 1;
        car->wings[1].flags = 1;
        car->setupTable = new NamedSetup[1]{};
        car->setupCount = 1;
        car->setupTable[0].setup.axles[1].pressureLeft = 200;
        car->setupTable[0].setup.axles[0].pressureLeft = 140;
        fitted.flags = SetupSymmetric;
        fitted.brakeBalance = 60;
        fitted.frontWing = 10;
        fitted.rearWing = 5;
        for (CarSetupAxle &a : fitted.axles) {
            a.camberLeft = a.camberRight = 45;
            a.pressureLeft = a.pressureRight = 200;
            a.antiRoll = 20000.0f;
        }
        car->setup = &fitted;
        car->pitSetup = fitted;
        car->packetBrakeBalance = fitted.brakeBalance;
        car->packetAntiRoll[0] = car->packetAntiRoll[1] = 20000.0f;
        car->pitStopCount = 0;
        car->appliedBallast = 0;
        car->appliedRestriction = 0;
    }
    void TearDown() override
    {
        SetHudTextSink(nullptr);
        VehicleRaceHooks = {};
        RaceServices = {};
        car->setup = nullptr;
        DefaultPitStrategy = savedStrategy;
        PressureUnitBar = savedUnit;
        InfoPanelRow = 0;
    }
    int Select(int row)
    {
        InfoPanelRow = row;
        return row;
    }
    const PanelText *Text(const std::string &text) const
    {
        for (const PanelText &t : panelSeen.texts) {
            if (t.text == text) {
                return &t;
            }
        }
        return nullptr;
    }
    const PanelText *Starting(const std::string &prefix) const
    {
        for (const PanelText &t : panelSeen.texts) {
            if (t.text.rfind(prefix, 0) == 0) {
                return &t;
            }
        }
        return nullptr;
    }
};

constexpr int PanelKeyUp = 256;
constexpr int PanelKeyDown = 257;
constexpr int PanelKeyRight = 258;
constexpr int PanelKeyLeft = 259;
constexpr int PanelKeyEnter = 13;

}  // namespace

// Up and down skip the rows the car does not offer (the right-hand rows of
// symmetric wheels, wings that cannot be adjusted) and wrap at 15 and 0.
TEST_F(RacePanelsTest, PitSelectionSkipsRowsNotOffered)
{
    struct Case {
        uint8_t symmetric;
        int frontWing, rearWing;
        int from, key, to;
    } cases[] = {
        {1, 1, 1, 6, PanelKeyDown, 9},
        {1, 0, 1, 6, PanelKeyDown, 10},
        {0, 0, 1, 6, PanelKeyDown, 7},
        {1, 1, 1, 15, PanelKeyDown, 0},
        {1, 1, 1, 0, PanelKeyUp, 15},
        {1, 1, 0, 0, PanelKeyUp, 12},
        {0, 1, 0, 0, PanelKeyUp, 14},
        {1, 1, 1, 10, PanelKeyUp, 9},
    };
    for (const Case &c : cases) {
        car->pitSetup.flags = c.symmetric ? SetupSymmetric : 0;
        car->wings[1].flags = static_cast<uint8_t>(c.frontWing);
        car->wings[0].flags = static_cast<uint8_t>(c.rearWing);
        Select(c.from);
        EXPECT_EQ(PitPanelOnKey(car.get(), c.key), 1);
        EXPECT_EQ(InfoPanelRow, c.to) << "from " << c.from << " key " << c.key;
    }
    // A wing that exists but has no range is not adjustable.
    car->wings[1].flags = 1;
    car->setupRanges[5] = car->setupRanges[4];
    EXPECT_EQ(IsPitRowOffered(car.get(), 9), 0);
}

// The strategy rows keep their ranges, start the strategy countdown, and
// the repair flag cannot change while a set-up change is requested.
TEST_F(RacePanelsTest, PitStrategyRowsKeepTheirRangesAndStartTheCountdown)
{
    struct Case {
        int row, key;
        PitStrategy before, after;
        int countdown;
    } cases[] = {
        {0, PanelKeyRight, {50, 100, 20, 0}, {50, 100, 20, 0}, 100},
        {0, PanelKeyLeft, {50, 0, 20, 0}, {50, 0, 20, 0}, 100},
        {0, PanelKeyRight, {50, 10, 20, 0}, {50, 11, 20, 0}, 100},
        {1, PanelKeyRight, {50, 10, 90, 0}, {50, 10, 90, 0}, 100},
        {1, PanelKeyLeft, {50, 10, 0, 0}, {50, 10, 0, 0}, 100},
        {1, PanelKeyLeft, {50, 10, 20, 0}, {50, 10, 15, 0}, 100},
        {2, PanelKeyEnter, {50, 10, 20, 0}, {50, 10, 20, 1}, 100},
        {2, PanelKeyLeft, {50, 10, 20, 1}, {50, 10, 20, 0}, 100},
    };
    for (const Case &c : cases) {
        DefaultPitStrategy = c.before;
        car->strategyTimer = 0;
        Select(c.row);
        PitPanelOnKey(car.get(), c.key);
        EXPECT_EQ(std::memcmp(&DefaultPitStrategy, &c.after, 4), 0) << "row " << c.row;
        EXPECT_EQ(car->strategyTimer, c.countdown) << "row " << c.row;
    }

    // "Tyre change : always" at 0.
    DefaultPitStrategy.tyreLimit = 0;
    DrawPitInstructionsPanel(car.get());
    EXPECT_NE(Text("Tyre change : always"), nullptr);

    // A set-up change requested: Enter on row 2 changes nothing.
    car->pitSetup.frontWing = 12;
    DefaultPitStrategy.strategy = 0;
    car->strategyTimer = 0;
    Select(2);
    PitPanelOnKey(car.get(), PanelKeyEnter);
    EXPECT_EQ(DefaultPitStrategy.strategy, 0);
    EXPECT_EQ(car->strategyTimer, 0);
    panelSeen.texts.clear();
    DrawPitInstructionsPanel(car.get());
    EXPECT_NE(Text("Setup changes requested"), nullptr);
}

// The set-up rows change the pit-stop set-up only, within the car's ranges;
// each axle's pressures keep to that axle's own range.
TEST_F(RacePanelsTest, PitSetupRowsChangeThePitSetupWithinEachAxlesRange)
{
    car->pitSetup.flags = 0;
    car->pitSetup.axles[1].pressureLeft = 298;  // front range 100..300
    car->pitSetup.axles[0].pressureRight = 205; // rear range 70..210
    Select(6);
    PitPanelOnKey(car.get(), PanelKeyRight);
    EXPECT_EQ(car->pitSetup.axles[1].pressureLeft, 300);
    PitPanelOnKey(car.get(), PanelKeyRight);
    EXPECT_EQ(car->pitSetup.axles[1].pressureLeft, 300);
    Select(14);
    PitPanelOnKey(car.get(), PanelKeyRight);
    EXPECT_EQ(car->pitSetup.axles[0].pressureRight, 210);
    PressureUnitBar = 1;
    PitPanelOnKey(car.get(), PanelKeyLeft);
    EXPECT_EQ(car->pitSetup.axles[0].pressureRight, 205);

    // Camber 0..90, wings by their limits, tyre types by the class.
    car->pitSetup.axles[1].camberLeft = 0;
    Select(5);
    PitPanelOnKey(car.get(), PanelKeyLeft);
    EXPECT_EQ(car->pitSetup.axles[1].camberLeft, 0);
    car->pitSetup.frontWing = 20;
    Select(9);
    PitPanelOnKey(car.get(), PanelKeyRight);
    EXPECT_EQ(car->pitSetup.frontWing, 20);
    car->vehicleClass = 2;  // types 5..7
    car->pitSetup.axles[0].tyreType = 5;
    Select(10);
    PitPanelOnKey(car.get(), PanelKeyLeft);
    EXPECT_EQ(car->pitSetup.axles[0].tyreType, 5);
    PitPanelOnKey(car.get(), PanelKeyRight);
    EXPECT_EQ(car->pitSetup.axles[0].tyreType, 6);

    // Symmetry: the right side takes the left values.
    car->pitSetup.flags = 0;
    car->pitSetup.axles[1].camberLeft = 30;
    car->pitSetup.axles[1].camberRight = 60;
    Select(3);
    PitPanelOnKey(car.get(), PanelKeyEnter);
    EXPECT_EQ(car->pitSetup.flags & SetupSymmetric, SetupSymmetric);
    EXPECT_EQ(car->pitSetup.axles[1].camberRight, 30);
    EXPECT_EQ(car->setup->axles[1].camberRight, 45);
    EXPECT_EQ(car->strategyTimer, 0);
}

// Camber and pressure texts against the fitted set-up, in psi and bar.
TEST_F(RacePanelsTest, PitAxleRowTexts)
{
    car->pitSetup.axles[1].camberLeft = 45;
    car->pitSetup.axles[0].camberLeft = 0;
    DrawPitInstructionsPanel(car.get());
    EXPECT_NE(Text("CAMBER 0.0\xB0 [+0.0\xB0]"), nullptr);
    EXPECT_NE(Text("CAMBER -4.5\xB0 [-4.5\xB0]"), nullptr);
    EXPECT_NE(Text("PRESSURE 29.0 psi [+0.0 psi]"), nullptr);
    EXPECT_NE(Text("Pit Instructions"), nullptr);
    EXPECT_NE(Text("Front"), nullptr);
    EXPECT_NE(Text("Rear"), nullptr);
    EXPECT_EQ(Text("LEFT"), nullptr);

    panelSeen.texts.clear();
    PressureUnitBar = 1;
    car->pitSetup.flags = 0;
    car->pitSetup.axles[1].pressureRight = 210;
    DrawPitInstructionsPanel(car.get());
    EXPECT_NE(Text("PRESSURE 2.00 bar [+0.00 bar]"), nullptr);
    EXPECT_NE(Text("PRESSURE 2.10 bar [+0.10 bar]"), nullptr);
    EXPECT_NE(Text("LEFT"), nullptr);
    EXPECT_NE(Text("RIGHT"), nullptr);
}

// Two fuel changes half a second apart send one strategy packet, a second
// after the second change; the row stays salmon until the race holds the
// new bytes.
TEST_F(RacePanelsTest, FuelChangesSendOnePacketASecondAfterTheLast)
{
    Select(0);
    PitPanelOnKey(car.get(), PanelKeyRight);
    std::vector<int> sentAt;
    for (int tick = 1; tick <= 300; ++tick) {
        if (tick == 50) {
            PitPanelOnKey(car.get(), PanelKeyRight);
        }
        panelSeen.packets.clear();
        car->SendTimedPackets();
        for (const Packet &p : panelSeen.packets) {
            if (p[0] == 56) {
                sentAt.push_back(tick);
                ASSERT_EQ(p.size(), 8u);
                EXPECT_EQ(p[1], 3);
                EXPECT_EQ(p[5], 12);
            }
        }
        if (tick == 100) {
            panelSeen.texts.clear();
            DrawPitInstructionsPanel(car.get());
            const PanelText *row = Text("Fuel to add in pit stop : 12%");
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->colour, PanelChangedColour);
        }
    }
    EXPECT_EQ(sentAt, (std::vector<int>{149}));
    // The race applies the packet's bytes to the slot: the row is plain.
    slot->info.fuel[1] = 12;
    panelSeen.texts.clear();
    DrawPitInstructionsPanel(car.get());
    EXPECT_EQ(Text("Fuel to add in pit stop : 12%")->colour, PanelSelectedColour);
    Select(1);
    panelSeen.texts.clear();
    DrawPitInstructionsPanel(car.get());
    EXPECT_EQ(Text("Fuel to add in pit stop : 12%")->colour, PanelRowColour);
}

// The live rows: ranges, steps, the offered rule of the car's flags and the
// countdown, also for Enter.
TEST_F(RacePanelsTest, LiveSettingsKeysKeepTheirRangesAndOfferedRows)
{
    const uint32_t all = CarFlagLiveBrakeBalance | CarFlagLiveAntiRoll;
    struct Case {
        uint32_t flags;
        int row, key;
        int balanceBefore;
        float frontBefore;
        int balanceAfter;
        float frontAfter;
        int rowAfter;
        int countdown;
    } cases[] = {
        {all, 0, PanelKeyRight, 95, 20000.0f, 95, 20000.0f, 0, 100},
        {all, 0, PanelKeyLeft, 5, 20000.0f, 5, 20000.0f, 0, 100},
        {all, 1, PanelKeyLeft, 60, 500.0f, 60, 0.0f, 1, 100},
        {all, 1, PanelKeyRight, 60, 129500.0f, 60, 130000.0f, 1, 100},
        {all, 1, PanelKeyEnter, 60, 20000.0f, 60, 20000.0f, 1, 100},
        // Up from the front bar: the rear bar when offered, else stays.
        {CarFlagLiveAntiRoll, 1, PanelKeyUp, 60, 20000.0f, 60, 20000.0f, 2, 0},
        {CarFlagLiveAntiRoll | CarFlagNoRearAntiRoll, 1, PanelKeyUp, 60, 20000.0f, 60, 20000.0f, 1, 0},
        {all, 2, PanelKeyDown, 60, 20000.0f, 60, 20000.0f, 0, 0},
        // A selection on a row the car does not offer moves to the first
        // offered row before anything changes: the hidden brake balance
        // stays.
        {CarFlagLiveAntiRoll, 0, PanelKeyRight, 60, 20000.0f, 60, 21000.0f, 1, 100},
        // Nothing offered: every key is refused.
        {0, 0, PanelKeyRight, 60, 20000.0f, 60, 20000.0f, 0, 0},
        {0, 0, PanelKeyEnter, 60, 20000.0f, 60, 20000.0f, 0, 0},
        {CarFlagLiveBrakeBalance | CarFlagNoFrontAntiRoll | CarFlagNoRearAntiRoll, 0, PanelKeyDown, 60, 20000.0f, 60,
         20000.0f, 0, 0},
    };
    for (const Case &c : cases) {
        car->dataFlags = c.flags;
        car->packetBrakeBalance = static_cast<uint8_t>(c.balanceBefore);
        car->packetAntiRoll[1] = c.frontBefore;
        car->liveSettingsTimer = 0;
        Select(c.row);
        LiveSettingsOnKey(car.get(), c.key);
        EXPECT_EQ(car->packetBrakeBalance, c.balanceAfter) << "flags " << c.flags << " row " << c.row;
        EXPECT_EQ(car->packetAntiRoll[1], c.frontAfter) << "flags " << c.flags << " row " << c.row;
        EXPECT_EQ(InfoPanelRow, c.rowAfter) << "flags " << c.flags << " row " << c.row;
        EXPECT_EQ(car->liveSettingsTimer, c.countdown) << "flags " << c.flags << " row " << c.row;
    }
}

// A change shows salmon until its packet goes out a second later; then the
// car's set-up holds it. Enter re-sends the unchanged values once.
TEST_F(RacePanelsTest, LiveChangeIsSalmonUntilItsPacketGoesOut)
{
    car->dataFlags = CarFlagLiveBrakeBalance;
    Select(0);
    LiveSettingsOnKey(car.get(), PanelKeyRight);
    DrawLiveSettingsPanel(car.get());
    ASSERT_NE(Text("Brake Balance (front) 61%"), nullptr);
    EXPECT_EQ(Text("Brake Balance (front) 61%")->colour, PanelChangedColour);
    EXPECT_EQ(fitted.brakeBalance, 60);
    int sent = 0;
    for (int tick = 0; tick < 100; ++tick) {
        car->SendTimedPackets();
    }
    for (const Packet &p : panelSeen.packets) {
        sent += p[0] == 69 ? 1 : 0;
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(fitted.brakeBalance, 61);
    panelSeen.texts.clear();
    DrawLiveSettingsPanel(car.get());
    EXPECT_EQ(Text("Brake Balance (front) 61%")->colour, PanelSelectedColour);

    panelSeen.packets.clear();
    LiveSettingsOnKey(car.get(), PanelKeyEnter);
    for (int tick = 0; tick < 200; ++tick) {
        car->SendTimedPackets();
    }
    ASSERT_EQ(panelSeen.packets.size(), 1u);
    EXPECT_EQ(panelSeen.packets[0][4], 61);
}

// The panel's lines: the title only with the brake balance row, and the
// handicap line always; a car offering nothing has a one-line panel.
TEST_F(RacePanelsTest, LivePanelLinesAndHandicaps)
{
    struct Case {
        uint32_t flags;
        int mass, restriction;
        const char *handicaps;
        bool title;
        float lastLineY;
    } cases[] = {
        {0, 0, 0, "Handicaps : NONE", false, 1.0f - 0.05f - 0.04f + 0.02f},
        {CarFlagLiveAntiRoll, 20, 0, "Handicaps : 20 kg", false, 1.0f - 0.05f * 6.0f - 0.04f + 0.02f + 0.25f},
        {CarFlagLiveBrakeBalance, 0, 10, "Handicaps : 10% restriction", true,
         1.0f - 0.05f * 3.5f - 0.04f + 0.02f + 0.125f},
        {CarFlagLiveBrakeBalance | CarFlagLiveAntiRoll, 20, 10, "Handicaps : 20 kg / 10% restriction", true,
         1.0f - 0.05f * 8.5f - 0.04f + 0.02f + 0.375f},
    };
    for (const Case &c : cases) {
        panelSeen.texts.clear();
        car->dataFlags = c.flags;
        car->appliedBallast = static_cast<uint8_t>(c.mass);
        car->appliedRestriction = static_cast<uint8_t>(c.restriction);
        DrawLiveSettingsPanel(car.get());
        const PanelText *line = Text(c.handicaps);
        ASSERT_NE(line, nullptr) << c.handicaps;
        EXPECT_NEAR(line->y, c.lastLineY, 1e-5f) << c.handicaps;
        EXPECT_EQ(Text("Live Settings") != nullptr, c.title) << c.handicaps;
        EXPECT_EQ(&panelSeen.texts.back(), line);
    }
}

// The dashboards' line of the selected row; a row above 2 leaves the
// buffer as it was.
TEST_F(RacePanelsTest, LiveSettingLineTexts)
{
    car->packetBrakeBalance = 7;
    car->packetAntiRoll[1] = 45500.0f;
    car->packetAntiRoll[0] = 120000.0f;
    const char *expected[] = {"Brake Bal Fr  7%", "Front ARB   45.5", "Rear ARB   120.0"};
    char line[32];
    for (int row = 0; row < 3; ++row) {
        Select(row);
        FormatLiveSettingLine(car.get(), line, sizeof(line));
        EXPECT_STREQ(line, expected[row]);
    }
    Select(5);
    std::strcpy(line, "kept");
    FormatLiveSettingLine(car.get(), line, sizeof(line));
    EXPECT_STREQ(line, "kept");
}

// Nobody in the car: the pit panel has two lines (the tyres and the view),
// the live panel its handicap line alone, and neither takes a key.
TEST_F(RacePanelsTest, ACarWhoseDriverLeftShowsWhatStaysWithTheCarAndTakesNoKeys)
{
    const uint32_t savedView = ViewMode;
    car->driverLeft = 1;
    car->dataFlags = CarFlagLiveBrakeBalance | CarFlagLiveAntiRoll;
    fitted.axles[1].tyreType = 4;
    fitted.axles[0].tyreType = 0;
    struct Case {
        uint32_t view;
        const char *line;
    } cases[] = {{0, "View : follow"}, {3, "View : in car"}, {4, "View : custom"}, {9, "View : none"}};
    const float top = 1.0f - 0.05f * 2.0f - 0.04f + 0.02f;
    for (const Case &c : cases) {
        ViewMode = c.view;
        panelSeen.texts.clear();
        DrawPitInstructionsPanel(car.get());
        ASSERT_EQ(panelSeen.texts.size(), 2u) << c.view;
        EXPECT_EQ(panelSeen.texts[0].text, "Tyres : Front ROAD_SUPER / Rear SLICK_R1");
        EXPECT_NEAR(panelSeen.texts[0].y, top, 1e-5f);
        EXPECT_EQ(panelSeen.texts[1].text, c.line);
        EXPECT_NEAR(panelSeen.texts[1].y, top + 0.05f, 1e-5f);
    }
    ViewMode = savedView;

    panelSeen.texts.clear();
    DrawLiveSettingsPanel(car.get());
    ASSERT_EQ(panelSeen.texts.size(), 1u);
    EXPECT_EQ(panelSeen.texts[0].text, "Handicaps : NONE");
    EXPECT_NEAR(panelSeen.texts[0].y, 1.0f - 0.05f - 0.04f + 0.02f, 1e-5f);

    for (const int key : {PanelKeyRight, PanelKeyLeft, PanelKeyEnter, PanelKeyDown}) {
        Select(0);
        EXPECT_EQ(PitPanelOnKey(car.get(), key), 0);
        EXPECT_EQ(LiveSettingsOnKey(car.get(), key), 0);
    }
    EXPECT_EQ(DefaultPitStrategy.fuelPit, 10);
    EXPECT_EQ(car->strategyTimer, 0);
    EXPECT_EQ(car->packetBrakeBalance, 60);
    EXPECT_EQ(InfoPanelRow, 0);
}
