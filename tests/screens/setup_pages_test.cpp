// The garage's set-up pages over a fixture garage: a bare car, its set-up
// and colour records and the ten edit callbacks as a test double, with a
// fake pointer over an 800 x 600 screen for clicks through the item input.
#include "screens/setup_pages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/car_handicaps.h"
#include "core/car_table.h"
#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "ui/row_builders.h"
#include "vehicle/car_colours.h"
#include "vehicle/car_data_file.h"
#include "vehicle/car_object.h"
#include "vehicle/car_setup.h"
#include "vehicle/car_wheel.h"

namespace {

// The fixture garage: what the callbacks were asked, and a built-in set-up
// that the set-up callback puts back.
struct FixtureGarage {
    // One entry per callback, in the order they ran, as name, space and number. Tests compare
    // these strings whole, so the wording in the table below is part of what they check.
    std::vector<std::string> calls;
    // The record the set-up callback overwrites when restore is on. SetUp points it at the
    // fixture's own record, and it isn't owned here.
    CarSetup *edited = nullptr;
    CarSetup builtIn{};
    // Off after each SetUp, so an edit made by a click stays in the record unless a test asks for
    // the restore.
    bool restore = false;
};
// A global because the callbacks are lambdas without captures and have no other way to reach the
// test's state. SetUp replaces it whole, which also empties the call list.
FixtureGarage Garage;

void Note(const char *name, intptr_t id)
{
    Garage.calls.push_back(std::string(name) + " " + std::to_string(id));
}

// The entries are matched to the members of SetupPageCallbacks by position alone, so their order
// has to follow that struct. Callbacks that log a fixed 0 ignore their id; the others log the id
// they were given, which shows which row or choice was used.
const SetupPageCallbacks FixtureCallbacks = {
    [](MenuPage *, intptr_t, intptr_t) {
        // The call is logged before the record is put back, so a restoring callback leaves the
        // same trace as a plain one.
        Note("SetupChanged", 0);
        if (Garage.restore) {
            *Garage.edited = Garage.builtIn;
        }
    },
    [](MenuPage *, intptr_t, intptr_t) { Note("ColoursChanged", 0); },
    [](MenuPage *, intptr_t, intptr_t) { Note("ColoursChangedRebuild", 0); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("StepTyreType", id); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("StepDiffType", id); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("StepConfiguration", id); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("SetPassenger", id); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("SetSetupFlag", id); },
    [](MenuPage *, intptr_t, intptr_t id) { Note("ChooseSkin", id); },
    [](MenuPage *, intptr_t, intptr_t) { Note("MarkStartValuesChanged", 0); },
};

// A two-axle car of 1000 kg with four wheels, rear drive, an H-pattern
// gearbox of five forward gears, both wings and front seat, set-up pressures
// 200 kPa front and 140 kPa rear.
struct SetupPagesTest : ::testing::Test {
    std::unique_ptr<CarObject> car = std::make_unique<CarObject>();
    CarSetup setup{};
    CarColours colours{};
    MenuPage page{};
    // The program's globals as they were before SetUp changed them; TearDown writes them back so
    // that later tests don't inherit this fixture's values.
    PitStrategy savedStrategy{};
    uint32_t savedUnit = 0;
    int savedControl = 0;
    float savedTurn = 0.0f;

    // Besides the framework, the table test of pages and rows calls this by hand for each case. It
    // therefore has to rebuild everything from nothing: a new car, cleared records, an empty call
    // list and no items from an earlier frame.
    void SetUp() override
    {
        savedStrategy = DefaultPitStrategy;
        savedUnit = PressureUnitBar;
        savedControl = ControlType;
        savedTurn = WheelTurn;
        DefaultPitStrategy = PitStrategy{40, 20, 0, 0};
        PressureUnitBar = 0;
        SetupPageIndex = 0;
        Garage = FixtureGarage{};
        Garage.edited = &setup;
        BeginInterfaceFrame();

        car = std::make_unique<CarObject>();
        setup = CarSetup{};
        colours = CarColours{};
        CarObject &c = *car;
        // With the engine power below this gives the Info page's 100000 W / 1000 kg = 100 W/kg. In
        // bhp that is 134.1 per 1000 kg, or 136 per long ton of 1016 kg.
        c.mass = 1000.0f;
        c.bodyMass = 1000.0f;
        c.engine.maxPower = 100000.0f;
        c.dragCoefficientTotal = 0.4f;
        c.liftCoefficientTotal = -0.5f;
        c.driveEfficiency = 0.85f;
        c.tankSize = 30.0f;
        // Bit 0 drives the rear axle and bit 1 the front, so 1 is rear drive, 2 front drive and 3
        // four-wheel drive.
        c.drivenAxles = 1;
        c.gearboxKind = 1;
        // Two more than the five forward gears: the drive page is expected to list "Fifth" but no
        // "Sixth".
        c.gearCount = 7;
        c.vehicleClass = 0;
        c.dataFlags = CarFlagFrontSeat;
        c.dataFlags2 = 0;
        c.aidFlags = 0;
        c.fixedRear = 0;
        // The wheelbase has to agree with the axle positions: 1.0 - (-1.5) = 2.5. With the centre
        // of mass at 0 the front axle carries 1.5 / 2.5 = 60% and the rear 40%, as the Info page
        // test expects.
        c.wheelbase = 2.5f;
        c.axlePositions[0] = -1.5f;
        c.axlePositions[1] = 1.0f;
        c.centreOfMass[1] = 0.0f;
        // Far enough from the middle for a passenger beside the driver. At 0.15 the "Passengers"
        // page disappears even though the front seat flag is set.
        c.driverSeat[0] = 0.3f;
        // A single configuration leaves nothing to choose, so the Info page has no "Configuration"
        // row until a case raises this to 2.
        c.partNameCount = 1;
        c.setupRanges[0] = 0;
        c.setupRanges[1] = 10;
        c.setupRanges[4] = 2;
        c.setupRanges[5] = 20;
        // Rear wing (behind the rear axle) and front wing.
        c.wings[0].flags = 1;
        // The lift coefficients of the two wings, -0.3 and -0.2, add up to the car's total of
        // -0.5. Change one and the total and the downforce distribution no longer agree.
        c.wings[0].liftCoefficient = -0.3f;
        c.wings[0].dragCoefficient = 0.1f;
        // Half a metre behind the rear axle: (-2.0 + 1.5) / 2.5 = -0.2 of the wheelbase. The front
        // wing at 1.5 lies at (1.5 + 1.5) / 2.5 = 1.2, ahead of the front axle.
        c.wings[0].position[1] = -2.0f;
        c.wings[0].lift = -0.3f;
        c.wings[1].flags = 1;
        c.wings[1].liftCoefficient = -0.2f;
        c.wings[1].dragCoefficient = 0.05f;
        c.wings[1].position[1] = 1.5f;
        c.wings[1].lift = -0.2f;
        c.axles[1].outerRadius = 0.3f;
        c.wheelCount = 4;
        c.wheels = new CarWheel[4]();
        const float sides[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
        for (int i = 0; i < 4; ++i) {
            // Wheels 0 and 1 belong to axle 0, the rear, and wheels 2 and 3 to axle 1, the front;
            // within a pair the left wheel comes first with side -1.
            c.wheels[i].axleIndex = static_cast<uint32_t>(i / 2);
            c.wheels[i].side = sides[i];
            c.wheels[i].maxTravel = 0.12f;
        }
        for (int a = 0; a < 2; ++a) {
            // The same pairing seen from the axle: axle 0 holds wheels 0 and 1, axle 1 holds 2 and
            // 3. It must stay in step with the axleIndex values set above.
            c.axleWheels[a][0] = 2 * a;
            c.axleWheels[a][1] = 2 * a + 1;
            // Kind 3 gives the tyre page its "Camber Adjust" row and the steering page no "Caster"
            // row; the cases with kinds 2, 4 and 5 change it.
            c.axles[a].suspensionType = 3;
        }
        c.setupTable = new NamedSetup[1]{};
        c.setupCount = 1;
        c.setupTable[0].setup.maxLock = 30;
        // The built-in pressures set the top of the sliders at one and a half times their value:
        // 200 gives 300 at the front and 140 gives 210 at the rear. They differ so that a mix-up
        // of the axles would show.
        c.setupTable[0].setup.axles[1].pressureLeft = 200;
        c.setupTable[0].setup.axles[0].pressureLeft = 140;
        // With this flag one slider serves both wheels of an axle, so the pressure test counts two
        // plus buttons and not four.
        setup.flags = SetupSymmetric;
        setup.brakeTorque = 1000.0f;
        setup.brakeBalance = 60;
        setup.maxLock = 20;
        for (CarSetupAxle &a : setup.axles) {
            a.camberLeft = a.camberRight = 45;
            // In kPa: 200 reads as 2.00 bar or 29.0 psi.
            a.pressureLeft = a.pressureRight = 200;
            a.springStiffness = 50000.0f;
            a.toe = 9;
        }
        // The car only borrows the fixture's record, so rows that look at the car and rows that
        // edit the record see the same values.
        c.setup = &setup;
    }
    void TearDown() override
    {
        // The car is declared before the record and is therefore destroyed after it. Detaching the
        // record here keeps the car from holding a pointer to a member that is already gone.
        car->setup = nullptr;
        BeginInterfaceFrame();
        DefaultPitStrategy = savedStrategy;
        PressureUnitBar = savedUnit;
        ControlType = savedControl;
        WheelTurn = savedTurn;
        SetupPageIndex = 0;
    }

    // Draws one complete frame of the chosen page. Item pointers taken from an earlier frame refer
    // to slots that now hold other items, so they have to be looked up again after each call. A
    // lapFuel of 0 leaves the fuel estimate out of the strategy title.
    void Build(int pageIndex, float lapFuel = 0.0f)
    {
        SetupPageIndex = pageIndex;
        BeginInterfaceFrame();
        DrawSetupInfoPanel(&page, FixtureCallbacks, &setup, &colours, car.get(), lapFuel);
    }
    // Kinds other than left-aligned text, buttons and choices give an empty string, so they never
    // match a non-empty prefix. Text and button items must have a text, as only the choice branch
    // checks for null.
    static std::string TextOf(const InterfaceItem &item)
    {
        // A choice item points at its text pointer, as the drawing reads it.
        if (item.Kind == ItemChoice) {
            const char *const *text = static_cast<const char *const *>(item.Text.p);
            return text != nullptr && *text != nullptr ? std::string(*text) : std::string();
        }
        return item.Kind == ItemTextLeft || item.Kind == ItemButton ? std::string(static_cast<const char *>(item.Text.p))
                                                                    : std::string();
    }
    // Returns the first match in the order the items were added, or null. It compares only the
    // start of the text: "Brakes" also finds "Brakes / TC", which matters when a test lists texts
    // that must be absent.
    static const InterfaceItem *Find(const std::string &prefix)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            if (TextOf(InterfaceItems[i]).rfind(prefix, 0) == 0) {
                return &InterfaceItems[i];
            }
        }
        return nullptr;
    }
    // Tells a text that stands once from one that is repeated, where Find would only report the
    // first.
    static int Count(const std::string &prefix)
    {
        int n = 0;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            n += TextOf(InterfaceItems[i]).rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    // The first item of a kind after the label that starts with prefix.
    static const InterfaceItem *After(const std::string &prefix, int kind)
    {
        // Finds a row's button by kind, since plus and minus buttons are told apart by Kind and
        // not by a label. The search runs on past the next label to the end of the frame, so it
        // gives the right button only for a row that has one of that kind.
        const InterfaceItem *label = Find(prefix);
        if (label == nullptr) {
            return nullptr;
        }
        for (const InterfaceItem *item = label + 1; item < InterfaceItems + InterfaceItemCount; ++item) {
            if (item->Kind == kind) {
                return item;
            }
        }
        return nullptr;
    }
    // Presses and releases the left button at the middle of the item and returns what the release
    // gave. Edits take effect on the record at once, but the labels still show the old values
    // until the next Build.
    int Click(const InterfaceItem &item)
    {
        const float x = (item.x0 + item.x1) * 0.5f;
        const float y = (item.y0 + item.y1) * 0.5f;
        MouseFracX = x;
        MouseFracY = y;
        // The fractions run from -1 to 1 over the 800 x 600 screen, so x = -0.5 becomes pixel
        // (-0.5 + 1) x 400 = 200. Both forms of the position are set so that they agree whichever
        // one the input reads.
        MouseX = static_cast<int>(std::lround((x + 1.0f) * 400.0f));
        MouseY = static_cast<int>(std::lround((y + 1.0f) * 300.0f));
        MouseEvent press{};
        press.press = 1;
        press.left = true;
        // The press and the release are two separate events, as from a real mouse; the result of
        // the press is dropped.
        HandleItemInput(&page, &press);
        MouseEvent release{};
        release.release = 1;
        const int taken = HandleItemInput(&page, &release);
        // Cleared by hand because no new frame begins between clicks; this lets a test click a
        // second item of the same frame.
        ItemUsedThisFrame = 0;
        return taken;
    }
};

}  // namespace

// The label of each builder shows the stored value mapped to its range.
TEST_F(SetupPagesTest, RowLabelsMapTheStoredValues)
{
    uint8_t byte = 0;
    uint16_t word = 0;
    float value = 0.0f;
    // A byte of 60 in 20..100 is halfway, so it shows 2.0 + 0.5 x 8.0 = 6.0. A word runs from 0 to
    // 65534, which puts 32767 exactly in the middle: 0.5 + 0.5 x 7.0 = 4.0. The float rows divide
    // 50000 by 1000 for a value per millimetre and turn 0.785 radians into 45 degrees.
    struct Case {
        int kind;  // 0 byte 20..100 as 2.0..10.0, 1 word 0.5..7.5, 2 per millimetre, 3 degrees
        float stored;
        const char *format;
        const char *shown;
    } cases[] = {
        {0, 20, "%.1f", "2.0"},      {0, 100, "%.1f", "10.0"},   {0, 60, "%.1f", "6.0"},
        {1, 32767, "%.3f", "4.000"}, {1, 0, "%.3f", "0.500"},    {1, 65534, "%.3f", "7.500"},
        {2, 50000, "%.1f", "50.0"},  {3, 0.78539816f, "%.1f", "45.0"},
    };
    for (const Case &c : cases) {
        BeginInterfaceFrame();
        switch (c.kind) {
        case 0:
            byte = static_cast<uint8_t>(c.stored);
            AddSetupByteRow(&page, c.format, -0.65f, 0.1f, 0.5f, &byte, nullptr, 2.0f, 10.0f, 20, 100, nullptr, 0);
            break;
        case 1:
            word = static_cast<uint16_t>(c.stored);
            AddSetupWordRow(&page, c.format, -0.65f, 0.1f, 0.5f, &word, nullptr, 0.5f, 7.5f, nullptr, 1, 0);
            break;
        default:
            value = c.stored;
            AddSetupFloatRow(&page, c.format, -0.65f, 0.1f, 0.5f, &value, 1.0f, 0.0f, 100000.0f, nullptr,
                             c.kind == 2 ? 2 : 1, 1);
            break;
        }
        // Stops the test on an empty frame, since the label is read from item 0 and the last
        // button from the end of the list.
        ASSERT_GT(InterfaceItemCount, 0);
        EXPECT_EQ(TextOf(InterfaceItems[0]), c.shown) << c.stored;
        // The value area: 0.3 at the right end, buttons 0.03 wide.
        EXPECT_NEAR(InterfaceItems[1].x0, -0.2f, 1e-6f);
        // The area starts at 0.1 - 0.3 = -0.2, so the first button ends at -0.2 + 0.03 = -0.17,
        // and the last one ends at the row's right edge.
        EXPECT_NEAR(InterfaceItems[1].x1, -0.17f, 1e-6f);
        EXPECT_NEAR(InterfaceItems[InterfaceItemCount - 1].x1, 0.1f, 1e-6f);
    }
    // Two values share the area: two minus buttons, each 0.15 apart.
    uint8_t right = 90;
    BeginInterfaceFrame();
    // The two ends of the range at once: 0 shows as -4.5 and 90 as +4.5, with the sign printed by
    // the format.
    byte = 0;
    AddSetupByteRow(&page, "%+.1f / %+.1f", -0.65f, 0.1f, 0.5f, &byte, &right, -4.5f, 4.5f, 0, 90, nullptr, 2);
    EXPECT_EQ(TextOf(InterfaceItems[0]), "-4.5 / +4.5");
    EXPECT_EQ(InterfaceItems[0].Colour, &InterfaceColours.textUnavailable);
    int minus = 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        minus += InterfaceItems[i].Kind == ItemByteMinus ? 1 : 0;
    }
    EXPECT_EQ(minus, 2);
}

// Plus and minus step by the row's unit and stop at the ends; each change
// calls the set-up callback.
TEST_F(SetupPagesTest, PlusAndMinusStepWithinTheRange)
{
    float lo = 0.0f;
    float hi = 0.0f;
    car->BrakeRange(&lo, &hi);
    // A plus from 1000.4 needs room up to 1001, so the car's brake range has to reach beyond 1000
    // for the first check to mean anything.
    ASSERT_GT(hi, 1000.0f);
    // A value between two steps: the plus leads to the whole number 1001, not to 1001.4.
    setup.brakeTorque = 1000.4f;
    Build(2);
    ASSERT_NE(After("Maximum Per Wheel", ItemFloatPlus), nullptr);
    Click(*After("Maximum Per Wheel", ItemFloatPlus));
    EXPECT_EQ(setup.brakeTorque, 1001.0f);
    // The slider ends at the range's top rounded up to a whole number, and a plus there has to
    // leave the value exactly as it is.
    setup.brakeTorque = std::ceil(hi);
    Build(2);
    Click(*After("Maximum Per Wheel", ItemFloatPlus));
    EXPECT_EQ(setup.brakeTorque, std::ceil(hi));

    // The top of the balance range: the plus keeps 95, and the minus in the same frame still takes
    // it down to 94.
    setup.brakeBalance = 95;
    Build(2);
    Click(*After("Brake Balance (front)", ItemBytePlus));
    EXPECT_EQ(setup.brakeBalance, 95);
    Click(*After("Brake Balance (front)", ItemByteMinus));
    EXPECT_EQ(setup.brakeBalance, 94);
    // Four clicks give four calls, so the callback also runs for the two clicks at the end of a
    // range that changed nothing.
    EXPECT_EQ(Garage.calls, (std::vector<std::string>{"SetupChanged 0", "SetupChanged 0", "SetupChanged 0",
                                                       "SetupChanged 0"}));
}

// A built-in set-up: the callback puts the record back, and the next frame
// shows the restored value, not the edited one.
TEST_F(SetupPagesTest, ARestoredRecordShowsOnTheNextFrame)
{
    // Copied before the click, so it holds the lock of 20 that the callback will write back over
    // the edited value.
    Garage.builtIn = setup;
    Garage.restore = true;
    Build(4);
    Click(*After("Maximum Lock", ItemBytePlus));
    EXPECT_EQ(setup.maxLock, 20);
    // The label is formatted while the page is drawn, so only a new frame can show what the
    // callback left in the record.
    Build(4);
    // The degree sign is the single byte B0 of the program's 8-bit text, not a UTF-8 sequence.
    EXPECT_EQ(TextOf(*Find("Maximum Lock")), "Maximum Lock 20.0\xB0");
}

// Which page buttons and rows exist, by the car.
TEST_F(SetupPagesTest, PagesAndRowsFollowTheCar)
{
    // Each case alters a fresh car, draws one page and looks for texts by their start. An entry in
    // absent therefore rules out every text beginning with it: "Camber" covers both camber rows.
    struct Case {
        const char *name;
        void (*change)(CarObject &car, CarSetup &setup);
        int page;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"plain", [](CarObject &, CarSetup &) {}, 0,
         {"Info", "Colours", "Brakes", "Suspension", "Steering", "Final Drive", "Tyres", "Downforce", "Passengers"},
         {"Brakes / TC", "Configuration"}},
        {"no wings", [](CarObject &c, CarSetup &) { c.wings[0].flags = c.wings[1].flags = 0; }, 0,
         {"Passengers"}, {"Downforce"}},
        {"seat too near the middle", [](CarObject &c, CarSetup &) { c.driverSeat[0] = 0.15f; }, 0,
         {"Downforce"}, {"Passengers"}},
        {"no seat flag", [](CarObject &c, CarSetup &) { c.dataFlags = 0; }, 0, {}, {"Passengers"}},
        {"rear seats", [](CarObject &c, CarSetup &) { c.dataFlags = CarFlagRearSeats; }, 8,
         {"rear left", "rear right"}, {"front", "rear middle"}},
        {"rear middle seat", [](CarObject &c, CarSetup &) {
             // Rear seats alone give left and right; the middle one appears here once rearSeat[0]
             // is 0.4, and the front one through its own flag.
             c.dataFlags = CarFlagRearSeats | CarFlagFrontSeat;
             c.rearSeat[0] = 0.4f;
         }, 8, {"front", "rear left", "rear middle", "rear right"}, {}},
        {"aids", [](CarObject &c, CarSetup &) {
             c.aidFlags = 3;
             c.dataFlags2 = 1;
         }, 2, {"Brakes / TC", "Traction Control", "TC Allowed Slip", "TC Minimum Speed", "ABS",
                "Engine Brake Reduction"}, {}},
        {"no aids", [](CarObject &, CarSetup &) {}, 2, {"Maximum Per Wheel"},
         {"Traction Control", "ABS", "Engine Brake Reduction"}},
        {"front brakes", [](CarObject &, CarSetup &) {}, 2, {"Brake Balance (front)"}, {}},
        {"rear brakes only", [](CarObject &c, CarSetup &) { c.vehicleClass = 6; }, 2, {"Maximum Per Wheel"},
         {"Brake Balance"}},
        {"fixed suspension", [](CarObject &c, CarSetup &) { c.fixedRear = 1; }, 3, {"Ride Height Reduction"},
         {"Stiffness", "Anti Roll", "Bump Damping", "[Motion Range"}},
        {"one damping value", [](CarObject &c, CarSetup &) { c.dataFlags |= CarFlagOneDamping; }, 3,
         {"Damping", "Stiffness", "Anti Roll"}, {"Bump Damping", "Rebound Damping"}},
        {"several configurations", [](CarObject &c, CarSetup &) {
             c.partNameCount = 2;
             std::strcpy(c.partNames[1].name, "OPEN ROOF");
         }, 0, {"Configuration"}, {}},
        {"caster, kind 4", [](CarObject &c, CarSetup &) { c.axles[1].suspensionType = 4; }, 4, {"Caster"}, {}},
        {"no caster, kind 3", [](CarObject &, CarSetup &) {}, 4, {"Toe In", "Maximum Lock", "Parallel Steer"},
         {"Caster", "Controller wheel turns"}},
        {"wheel controller", [](CarObject &, CarSetup &) { ControlType = 1; }, 4, {"Controller wheel turns 270"},
         {}},
        {"camber adjust, kind 3", [](CarObject &, CarSetup &) {}, 6, {"Camber Adjust (L / R)"},
         {"Camber (left / right)"}},
        {"camber, kind 5", [](CarObject &c, CarSetup &) { c.axles[0].suspensionType = c.axles[1].suspensionType = 5; },
         6, {"Camber (left / right)"}, {"Camber Adjust"}},
        {"no camber, kind 2", [](CarObject &c, CarSetup &) { c.axles[0].suspensionType = c.axles[1].suspensionType = 2; },
         6, {"Pressure (L / R)"}, {"Camber", "live (L / R)"}},
        {"rear drive, clutch pack", [](CarObject &, CarSetup &s) { s.axles[0].diffType = 3; }, 5,
         {"CLUTCH PACK LSD", "Locking (power / coast)", "Preload", "First", "Fifth", "Final Drive Ratio"},
         {"Centre", "Sixth", "Viscous Torque"}},
        {"one locking value", [](CarObject &c, CarSetup &s) {
             // With the one-locking flag the row shows lockPower alone, here 10 as "Locking 10%",
             // in place of the power and coast pair.
             s.axles[0].diffType = 3;
             s.axles[0].lockPower = 10;
             c.dataFlags |= CarFlagOneLocking;
         }, 5, {"Locking 10%"}, {"Locking (power / coast)"}},
        {"four-wheel drive, viscous", [](CarObject &c, CarSetup &s) {
             // Both axles are driven, so a centre differential exists. The viscous one sits on
             // axle 1, the front, which shows that each axle's own type is read.
             c.drivenAxles = 3;
             s.centreDiffType = 1;
             s.axles[1].diffType = 2;
         }, 5, {"Centre", "VISCOUS LSD", "Viscous Torque", "Front Torque Split"}, {}},
        {"front drive", [](CarObject &c, CarSetup &) { c.drivenAxles = 2; }, 5, {"Front", "OPEN DIFF"},
         {"Rear", "Centre"}},
    };
    for (const Case &c : cases) {
        // A fresh garage for each case, paired with the TearDown at the end of the loop. Without
        // the pair a change such as ControlType = 1 or a removed wing would carry over into the
        // next case.
        SetUp();
        c.change(*car, setup);
        Build(c.page);
        for (const std::string &text : c.present) {
            EXPECT_NE(Find(text), nullptr) << c.name << ": " << text;
        }
        for (const std::string &text : c.absent) {
            EXPECT_EQ(Find(text), nullptr) << c.name << ": " << text;
        }
        TearDown();
    }
    // A remembered hidden page falls back to "Info".
    car->wings[0].flags = car->wings[1].flags = 0;
    // Page 7 is "Downforce", which a car without wings doesn't have. Drawing it resets the index
    // to 0, and the "Total mass" text proves that the Info page already appears in this same
    // frame.
    Build(7);
    EXPECT_EQ(SetupPageIndex, 0);
    EXPECT_NE(Find("Total mass"), nullptr);
}

// The visible page buttons share -0.675..0.95, each leaving a 0.025 gap.
TEST_F(SetupPagesTest, PageButtonsShareTheRow)
{
    // Without wings one of the nine pages is hidden, which makes the remaining buttons wider and
    // leaves a gap in the page numbers.
    car->wings[0].flags = car->wings[1].flags = 0;
    Build(1);
    std::vector<const InterfaceItem *> buttons;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        // Page buttons are recognised by their callback, as their captions could also occur as
        // texts within a page.
        if (InterfaceItems[i].Callback == SelectSetupPage) {
            buttons.push_back(&InterfaceItems[i]);
        }
    }
    ASSERT_EQ(buttons.size(), 8u);
    // The row is 0.95 + 0.675 = 1.625 wide, so each of the eight buttons gets 0.203125. The first
    // one runs from -0.65 to -0.471875, its gap lying on the left.
    const float part = 1.625f / 8.0f;
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_NEAR(buttons[i]->x0, -0.675f + part * static_cast<float>(i) + 0.025f, 1e-5f);
        EXPECT_NEAR(buttons[i]->x1, -0.675f + part * static_cast<float>(i + 1), 1e-5f);
        EXPECT_EQ(buttons[i]->y0, 0.425f);
        EXPECT_EQ(buttons[i]->Colour,
                  i == 1 ? &InterfaceColours.textSelected : &InterfaceColours.textUnselected);
    }
    // The eighth visible button is "Passengers", which keeps its page number 8 although page 7 is
    // hidden: a button selects by page number and not by its place in the row.
    Click(*buttons[7]);
    EXPECT_EQ(SetupPageIndex, 8);
}

// The information page's texts for the fixture car.
TEST_F(SetupPagesTest, InfoTexts)
{
    // One litre per lap from a 30 litre tank is 3.33%, and the expected text gives the next tenth
    // up, 3.4%.
    Build(0, 1.0f);
    EXPECT_NE(Find("Total mass : 1000 kg (2205 lbs)"), nullptr);
    EXPECT_NE(Find("Power-weight : 100 W/kg (136 bhp/ton)"), nullptr);
    EXPECT_NE(Find("Weight distribution : 60.0 F  40.0 R"), nullptr);
    EXPECT_NE(Find("Transmission : H-pattern gearbox"), nullptr);
    // This car shows all its page buttons, so index SetupPageCount is the first item behind them.
    // The drive name stands at the end of that text, hence a search within it and not a prefix.
    EXPECT_NE(TextOf(InterfaceItems[SetupPageCount]).find(" / Rear wheel drive"), std::string::npos);
    EXPECT_NE(Find("Strategy (Fuel capacity : 30.0 litres - Estimate : 3.4% per lap)"), nullptr);
    EXPECT_NE(Find("Tyre change : always"), nullptr);
    Build(0, 0.0f);
    EXPECT_NE(Find("Strategy (Fuel capacity : 30.0 litres)"), nullptr);

    char title[64];
    struct Case {
        int mass, restriction;
        const char *text;
    } cases[] = {{0, 0, "Handicaps"},
                 {20, 0, "Handicaps (20 kg)"},
                 {0, 10, "Handicaps (10% restriction)"},
                 {20, 10, "Handicaps (20 kg / 10% restriction)"}};
    for (const Case &c : cases) {
        FormatHandicapTitle(c.mass, c.restriction, title, sizeof(title));
        EXPECT_STREQ(title, c.text);
    }
    // The limit is a fifth of the car's mass, rounded down: 620 kg gives 124, which becomes 120.
    EXPECT_EQ(VoluntaryMassLimit(1000.0f), 200);
    EXPECT_EQ(VoluntaryMassLimit(600.0f), 120);
    EXPECT_EQ(VoluntaryMassLimit(620.0f), 120);

    // The strategy rows edit the player's bytes and call their own callback.
    Click(*After("Fuel to add in pit stop", ItemBytePlus));
    EXPECT_EQ(DefaultPitStrategy.fuelPit, 21);
    // Only the last call matters here: a strategy edit must reach this callback and not the one
    // for set-up changes.
    EXPECT_EQ(Garage.calls.back(), "MarkStartValuesChanged 0");
}

// The race's handicaps of the car's model in the Info page's title; an
// imposed added mass opens the position row even without voluntary mass.
TEST_F(SetupPagesTest, TheRacesHandicapOfTheModelShowsOnTheInfoPage)
{
    // The car is tied to its row of the car table by this short name, so it now counts as model 2
    // when the handicaps are looked up.
    std::snprintf(car->shortName, sizeof(car->shortName), "%s", CarTable[2].code);
    // No voluntary mass, so only the mass imposed by the race can make the position row available.
    setup.addedMass = 0;
    // Greyed is read from the label's colour. A missing row fails the check on its own and counts
    // as not greyed, so the null pointer is never followed.
    auto positionGreyed = [] {
        const InterfaceItem *row = Find("Added Mass Position");
        EXPECT_NE(row, nullptr);
        return row != nullptr && row->Colour == &InterfaceColours.textUnavailable;
    };
    // The third case gives the handicap to model 3, which must leave this car's title and position
    // row untouched.
    struct Case {
        int model, mass, restriction;
        const char *title;
        bool greyed;
    } cases[] = {{2, 20, 10, "Handicaps (20 kg / 10% restriction)", false},
                 {2, 0, 10, "Handicaps (10% restriction)", true},
                 {3, 20, 10, "Handicaps", true}};
    for (const Case &c : cases) {
        // The handicaps are global, so each case starts from an empty table; otherwise the pair of
        // model 2 would still be there when model 3 is tried.
        ClearRaceHandicaps();
        RaceHandicaps.pairs[c.model][0] = static_cast<uint8_t>(c.mass);
        RaceHandicaps.pairs[c.model][1] = static_cast<uint8_t>(c.restriction);
        Build(0);
        ASSERT_EQ(Count("Handicaps"), 1) << c.title;
        EXPECT_EQ(TextOf(*Find("Handicaps")), c.title);
        // A restriction alone adds no mass, so in the second case the position stays greyed
        // although the title shows a handicap.
        EXPECT_EQ(positionGreyed(), c.greyed) << c.title;
    }
    ClearRaceHandicaps();
}

// Tyres: the pressure in psi or bar, the live camber's sign by side and each
// axle's own pressure range.
TEST_F(SetupPagesTest, TyrePressuresAndLiveCamber)
{
    Build(6);
    EXPECT_NE(Find("psi (L / R) 29.0 psi / 29.0 psi"), nullptr);
    PressureUnitBar = 1;
    Build(6);
    EXPECT_NE(Find("bar (L / R) 2.00 bar / 2.00 bar"), nullptr);
    Click(*Find("[psi]"));
    EXPECT_EQ(PressureUnitBar, 0u);

    // Both wheels leaning out at the top by 2 degrees.
    const float sine = std::sin(2.0f * 3.14159265f / 180.0f);
    // The sine has opposite signs on the two sides for the same lean. Turning it by the wheel's
    // side makes both read the same: -(-1) x 2 = 2 on the left and -(+1) x -2 = 2 on the right.
    car->wheels[2].camberSine = sine;    // front left, side -1
    car->wheels[3].camberSine = -sine;   // front right, side +1
    float left = 0.0f;
    float right = 0.0f;
    LiveCamber(car.get(), 1, &left, &right);
    EXPECT_NEAR(left, right, 1e-4f);
    EXPECT_NEAR(right, 2.0f, 1e-3f);

    // The pressure sliders keep each axle to its own range.
    setup.axles[1].pressureLeft = 300;
    // Both axles start at the top of their own range, so a plus that used the other axle's limit
    // would be noticed at the rear.
    setup.axles[0].pressureLeft = 210;
    Build(6);
    std::vector<const InterfaceItem *> plus;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        // Pressures are 16-bit values, and their plus buttons are the only ones of this kind
        // expected on the page.
        if (InterfaceItems[i].Kind == ItemWordPlus) {
            plus.push_back(&InterfaceItems[i]);
        }
    }
    ASSERT_EQ(plus.size(), 2u);  // symmetric: one slider per axle, front first
    // Arg2 of a plus button carries the upper end of its range.
    EXPECT_EQ(plus[0]->Arg2.i, 300);
    EXPECT_EQ(plus[1]->Arg2.i, 210);
    Click(*plus[0]);
    EXPECT_EQ(setup.axles[1].pressureLeft, 300);
    Click(*plus[1]);
    EXPECT_EQ(setup.axles[0].pressureLeft, 210);
}

// Lift and drag at 40 m/s per element and in total, and the split of the
// lift between the axles.
TEST_F(SetupPagesTest, DownforceAtTheTestSpeed)
{
    // The forces below rest on this speed: 40 squared is 1600, and force is 1600 times the
    // coefficient with no further factor.
    EXPECT_EQ(SetupAeroTestSpeed, 40.0f);
    Build(7);
    EXPECT_NE(Find("Rear Wing"), nullptr);
    EXPECT_EQ(Count("L : -480 N"), 1);   // 1600 x -0.3
    EXPECT_EQ(Count("D : 160 N"), 1);
    EXPECT_EQ(Count("L : -320 N"), 1);   // front
    EXPECT_EQ(Count("D : 80 N"), 1);
    EXPECT_EQ(Count("L : -800 N"), 1);   // total -0.5
    // The total is 1600 x 0.4, more than the 160 + 80 of the two wings, because the car's drag
    // coefficient covers more than its wings.
    EXPECT_EQ(Count("D : 640 N"), 1);
    // Rear wing at s = -0.2: rear 1.2 x 0.3, front -0.2 x 0.3; front wing at
    // s = 1.2: rear -0.2 x 0.2, front 1.2 x 0.2. Rear 0.32, front 0.18.
    EXPECT_NE(Find("Downforce distribution : 36.0 F  64.0 R"), nullptr);
    EXPECT_NE(Find("Front Wing Angle"), nullptr);
    EXPECT_NE(Find("Rear Wing Angle"), nullptr);
}

// Drive bytes name the driven axles; the colour slots come from material
// names.
TEST_F(SetupPagesTest, DriveNamesAndColourSlotNames)
{
    // Indexed by the drive byte itself, so the order of the names is the meaning of its two bits.
    const char *names[] = {"No drive", "Rear wheel drive", "Front wheel drive", "Four wheel drive"};
    for (int drive = 0; drive < 4; ++drive) {
        car->drivenAxles = static_cast<uint8_t>(drive);
        Build(0);
        EXPECT_NE(TextOf(InterfaceItems[SetupPageCount]).find(std::string(" / ") + names[drive]),
                  std::string::npos)
            << drive;
    }
    struct Case {
        const char *name;
        // The slot is the digit after an "m" or "M" at the fifth character, less one, for digits 1
        // to 4. "body_m1" has its "m" one place too late, and what follows the digit, as in
        // "xxxxm4y", is ignored. -1 means no slot.
        int slot;
    } cases[] = {{"body_m1", -1}, {"bodyM1", 0}, {"xxxxm4y", 3}, {"bodyM5", -1}, {"bodyM0", -1}, {"body", -1}};
    for (const Case &c : cases) {
        EXPECT_EQ(ColourSlotOfMaterial(c.name), c.slot) << c.name;
    }
    // Without render parts no slot is in use.
    SetupBodySlots[0] = 1;
    // The slot was set to 1 just before, so finding 0 after the update shows that it was cleared
    // and not merely never set.
    car->renderPartsBuilt = 0;
    UpdateSetupInfo(car.get());
    EXPECT_EQ(SetupBodySlots[0], 0);
}
