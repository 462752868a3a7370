// The Controls page headless: keys and buttons assigned from injected key
// and button states, the modal keys of a waiting assignment, the function
// lists and tabs by control type, the axes tab's arithmetic, and the one
// player-information packet sent when the page closes after a change.
#include "screens/options_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/controllers.h"
#include "core/controls.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/translation_table.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "platform/fake_controllers.h"
#include "platform/keys.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "race/session_frame.h"
#include "ui/dialogs.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "ui/row_builders.h"
#include "tests/item_text.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// Drives the Controls page without devices by writing the key and button state arrays that the
// page reads. A test starts an assignment, changes a state and calls Frame, which runs the page
// through its parent; the page compares the states with those at the start and writes the binding
// tables. Both tables and the control settings are globals, so SetUp copies them before opening
// the page and TearDown closes the page before copying them back. The derived fixture further down
// adds a hosted session with a local driver, to count the packets sent when the page closes.
class ControlsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::current_path();
        folder = fs::temp_directory_path() /
                 ("kzv_controls_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder / "data" / "misc");
        fs::current_path(folder);
        savedType = ControlType;
        savedSteerKb = SteerKb;
        savedPedals = PedalAxesMode;
        savedShifter = ShifterMode;
        std::memcpy(savedKeys, KeyBindingTable, sizeof(savedKeys));
        std::memcpy(savedAxes, AxisBindingTable, sizeof(savedAxes));
        // Key, page key and button states start at zero. A state left over from another test could
        // otherwise pass for a press or hide one.
        std::memset(KeyState, 0, sizeof(KeyState));
        std::memset(PageKeyState, 0, sizeof(PageKeyState));
        std::memset(ButtonState, 0, sizeof(ButtonState));
        ControlType = 0;
        SteerKb = 0;
        parent = MenuPage{};
        parent.Active = 1;
        // Opened last, so that the page is created with control type 0 and the cleared states
        // already in place.
        page = static_cast<ControlsOptionsPage *>(OpenChildPage(&parent, ControlsOptionsPageCreate(&parent, 0)));
    }
    void TearDown() override
    {
        // The page is closed while the test's bindings and folder are still in use. Restoring
        // first would let its closing code work on the saved values.
        if (parent.Child != nullptr) {
            ClosePage(parent.Child);
            RunChildPage(&parent);
        }
        std::memset(KeyState, 0, sizeof(KeyState));
        std::memset(PageKeyState, 0, sizeof(PageKeyState));
        std::memset(ButtonState, 0, sizeof(ButtonState));
        std::memcpy(KeyBindingTable, savedKeys, sizeof(savedKeys));
        std::memcpy(AxisBindingTable, savedAxes, sizeof(savedAxes));
        ControlType = savedType;
        SteerKb = savedSteerKb;
        PedalAxesMode = savedPedals;
        ShifterMode = savedShifter;
        SetCurrentScreen(nullptr);
        fs::current_path(home);
        fs::remove_all(folder);
    }
    // One pass of the page as its parent runs it.
    void Frame()
    {
        BeginInterfaceFrame();
        RunChildPage(&parent);
    }
    // Finds an item of the last frame by its exact text, or returns null. The item kinds left out
    // here do not keep plain characters behind Text.p: a choice item, for one, holds a pointer to
    // a pointer, and strcmp on it would read the wrong memory. A new item kind of that sort has to
    // be added to the list.
    static const InterfaceItem *FindItemText(const char *text)
    {
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            const bool slider = (item.Kind >= ItemFloatSlider && item.Kind <= ItemWordSlider) || item.Kind == ItemCycle ||
                                item.Kind == ItemToggle || item.Kind == ItemChoice;
            if (!slider && item.Kind != ItemIcon && item.Text.p != nullptr &&
                std::strcmp(static_cast<const char *>(item.Text.p), text) == 0) {
                return &item;
            }
        }
        return nullptr;
    }

    fs::path home;
    fs::path folder;
    MenuPage parent{};
    ControlsOptionsPage *page = nullptr;
    int savedType = 0;
    int savedSteerKb = 0;
    uint32_t savedPedals = 0;
    uint8_t savedShifter = 0;
    // sizeof of these copies sets the length in both directions, so they must have the size of the
    // global tables.
    KeyBinding savedKeys[ButtonFunctionCount] = {};
    AxisBinding savedAxes[AxisFunctionCount] = {};
};

TEST_F(ControlsPageTest, AWaitingKeyTakesTheFirstChangedAssignableKeyInCodeOrder)
{
    // A key held when the assignment starts is no answer.
    KeyState['Q'] = 1;
    // Starting takes note of the keys as they are now. Q is already down, so it is not a change in
    // the frame that follows.
    ControlsStartKeyAssign(page, 0, FunctionAccelerate);
    Frame();
    EXPECT_EQ(page->pendingKey, FunctionAccelerate);
    ASSERT_NE(FindItemText("Press key for : Accelerate (ESC - cancel / DEL - none)"), nullptr);

    // F5 is no function key: ignored, the prompt stays.
    KeyState[VkF5] = 1;
    Frame();
    EXPECT_EQ(page->pendingKey, FunctionAccelerate);
    // The down arrow (code 257) binds, taking it from its old function.
    AssignKey(FunctionBrake, 257);
    // F5 is still down as well. It comes before 257 in code order, and the page must pass over it
    // to reach the arrow.
    KeyState[257] = 1;
    Frame();
    EXPECT_EQ(page->pendingKey, -1);
    EXPECT_EQ(KeyBindingTable[FunctionAccelerate].key, 257);
    // A key serves one function at a time: binding 257 to accelerate leaves brake with -1, which
    // means no key.
    EXPECT_EQ(KeyBindingTable[FunctionBrake].key, -1);

    // Page Up (code 260) is read from the page keys.
    std::memset(KeyState, 0, sizeof(KeyState));
    // The states were cleared before this start, so the page key set next is the one change the
    // page can find.
    ControlsStartKeyAssign(page, 0, FunctionHorn);
    PageKeyState[0] = 1;
    Frame();
    EXPECT_EQ(KeyBindingTable[FunctionHorn].key, 260);
}

TEST_F(ControlsPageTest, AReservedKeyShowsItsTextAndCancels)
{
    // The binding is compared with its former value and not with a fixed key, so the test does not
    // depend on the default bindings.
    const int before = KeyBindingTable[FunctionHorn].key;
    ControlsStartKeyAssign(page, 0, FunctionHorn);
    KeyState['P'] = 1;
    Frame();
    EXPECT_EQ(page->pendingKey, -1);
    EXPECT_EQ(KeyBindingTable[FunctionHorn].key, before);
    EXPECT_STREQ(MessageBoxText(), "P - pause");
}

TEST_F(ControlsPageTest, WhileAnAssignmentWaitsEnterAndEscCancelAndDelClears)
{
    struct Case {
        int code;
        int cleared;
    };
    // Enter and Esc leave the key at 'A'. Code 262 is the Del key here and sets the binding to -1.
    const Case cases[] = {{VkReturn, 0}, {VkEscape, 0}, {262, 1}};
    for (const Case &c : cases) {
        // Bound anew in each case, since a case that clears the key would leave nothing to compare
        // for the next.
        AssignKey(FunctionShiftUp, 'A');
        ControlsStartKeyAssign(page, 0, FunctionShiftUp);
        // Goes to the page's key handler directly. The waiting assignment must take the key first:
        // Esc would otherwise close the page, which the check of Active would show.
        page->Key(page, c.code);
        EXPECT_EQ(page->pendingKey, -1) << c.code;
        EXPECT_EQ(page->Active, 1) << "the page stays open: " << c.code;
        EXPECT_EQ(KeyBindingTable[FunctionShiftUp].key, c.cleared ? -1 : 'A') << c.code;
    }
    // The same keys clear a waiting button.
    ControlType = 1;
    // Key and button are separate fields of one binding, so the button has to be set before its
    // clearing can be seen.
    AssignButton(FunctionShiftUp, 4);
    ControlsStartButtonAssign(page, 0, FunctionShiftUp);
    page->Key(page, 262);
    EXPECT_EQ(KeyBindingTable[FunctionShiftUp].button, -1);
}

TEST_F(ControlsPageTest, MouseClicksWaitWhileAKeyIsAwaited)
{
    Frame();
    // The search reads the item list, so the Frame above has to come first to fill it.
    const InterfaceItem *wheel = FindItemText("wheel / joystick");
    ASSERT_NE(wheel, nullptr);
    ControlsStartKeyAssign(page, 0, FunctionHorn);
    MouseFracX = 0.5f * (wheel->x0 + wheel->x1);
    MouseFracY = 0.5f * (wheel->y0 + wheel->y1);
    MouseEvent press{};
    press.press = 1;
    MouseEvent release{};
    release.release = 1;
    // Input must report 0 for both halves of the click, and the control type must stay 0 although
    // the mouse is over the wheel choice.
    EXPECT_EQ(page->Input(page, &press), 0);
    EXPECT_EQ(page->Input(page, &release), 0);
    EXPECT_EQ(ControlType, 0);
}

TEST_F(ControlsPageTest, AButtonBindsTheFirstChangedStateAndHoldsTheMessageKeys)
{
    ControlType = 1;
    ButtonState[2] = 1;  // held at the start: no answer
    // Button 2 is already down at this point and so is part of the starting state. Set after this
    // call, it would have won over 300.
    ControlsStartButtonAssign(page, 0, FunctionCtrlF1 + 2);
    ButtonState[300] = 1;
    // Two buttons change within the same frame. The page goes through them by index, so 300 is
    // bound and 310 is passed over.
    ButtonState[310] = 1;
    Frame();
    EXPECT_EQ(page->pendingButton, -1);
    EXPECT_EQ(KeyBindingTable[FunctionCtrlF1 + 2].button, 300);
    for (uint8_t held : FunctionKeyHeld) {
        EXPECT_EQ(held, 0x80);
    }
}

TEST_F(ControlsPageTest, TheListsAndTabsFollowTheControlType)
{
    struct Case {
        int type;
        int steerKb;
        int tab;
        int first;
        int count;
    };
    // The steering keys add four entries in front: with them the list has 12 and starts at steer
    // left, without them 8 starting at accelerate. They need both control type 0 and SteerKb 1.
    // The Ctrl tab is empty for type 0 and has 12 entries for type 1.
    const Case cases[] = {
        {0, 0, ControlsTabButtons1, FunctionAccelerate, 8},  // mouse steering: no steer keys
        {0, 1, ControlsTabButtons1, FunctionSteerLeft, 12},
        {1, 1, ControlsTabButtons1, FunctionAccelerate, 8},  // a wheel never lists them
        {0, 0, ControlsTabCtrl, -1, 0},
        {1, 0, ControlsTabCtrl, FunctionCtrlF1, 12},
        {1, 0, ControlsTabShifter, FunctionReverse, 8},
    };
    for (const Case &c : cases) {
        ControlType = c.type;
        SteerKb = c.steerKb;
        // Room for every button function, so whatever tab is asked for fits.
        int functions[ButtonFunctionCount];
        const int count = ControlsTabFunctions(c.tab, functions);
        EXPECT_EQ(count, c.count) << c.type << " " << c.steerKb << " " << c.tab;
        // An empty list leaves the array unwritten, so its first entry is not looked at. The -1 in
        // the table is just a filler.
        if (count > 0) {
            EXPECT_EQ(functions[0], c.first);
        }
    }
    ControlType = 1;
    // Shifter mode 1 takes the shifter tab away, although its function list can still be asked
    // for, as the last case above does.
    ShifterMode = 1;
    EXPECT_TRUE(IsControlsTabOffered(ControlsTabAxes));
    EXPECT_FALSE(IsControlsTabOffered(ControlsTabShifter));
    ControlType = 0;
    EXPECT_FALSE(IsControlsTabOffered(ControlsTabAxes));

    // Mouse / keyboard chosen on the axes tab: the next frame shows tab 0.
    ControlType = 1;
    ControlsSelectTab(page, 0, ControlsTabAxes);
    Frame();
    ASSERT_NE(FindItemText("Available axes"), nullptr);
    // The axes tab is open when the type changes to one that does not offer it. The page corrects
    // the tab on its next pass and not inside this call.
    ControlsSetControlType(page, 0, 0);
    Frame();
    EXPECT_EQ(page->listTab, ControlsTabButtons1);
    EXPECT_EQ(FindItemText("Available axes"), nullptr);
    // Marks that something was changed, which decides at closing whether the player information is
    // sent.
    EXPECT_EQ(page->changed, 1u);
}

TEST_F(ControlsPageTest, TheAxesTabListsCentresScalesAndLaysOut)
{
    struct Case {
        uint32_t pedals;
        std::vector<int> functions;
    };
    // The pedal mode decides what follows steering: mode 0 lists one combined axis (7 functions),
    // mode 1 throttle and brake apart (8), mode 2 no pedals at all (6). The other axes keep their
    // order.
    const Case cases[] = {
        {0, {AxisSteer, AxisCombinedPedals, AxisLookHeading, AxisLookPitch, AxisLookRoll, AxisClutch, AxisHandbrake}},
        {1, {AxisSteer, AxisThrottle, AxisBrake, AxisLookHeading, AxisLookPitch, AxisLookRoll, AxisClutch,
             AxisHandbrake}},
        {2, {AxisSteer, AxisLookHeading, AxisLookPitch, AxisLookRoll, AxisClutch, AxisHandbrake}},
    };
    ShifterMode = 1;
    for (const Case &c : cases) {
        PedalAxesMode = c.pedals;
        int functions[AxisFunctionCount];
        const int count = ControlsAxisFunctions(functions);
        EXPECT_EQ(std::vector<int>(functions, functions + count), c.functions) << c.pedals;
    }

    // Centring keeps the smaller side on both.
    const AxisCalibration saved = AxisCalibrations[0];
    const int savedCount = AxisCalibrationCount;
    AxisCalibrationCount = 1;
    AxisCalibrations[0].value = 300;
    AxisCalibrations[0].minimum = -900;
    AxisCalibrations[0].maximum = 1000;
    // From the value 300 it is 1200 down to -900 and 700 up to 1000. The smaller distance, 700, is
    // used on both sides, giving 300 - 700 = -400 and 300 + 700 = 1000.
    ControlsCentreAxis(page, 0, 0);
    EXPECT_EQ(AxisCalibrations[0].minimum, -400);
    EXPECT_EQ(AxisCalibrations[0].maximum, 1000);
    AxisCalibrations[0] = saved;
    AxisCalibrationCount = savedCount;

    // The mouse X scale's right arrow stops at 20; the right button steps by 1.
    const float savedX = MouseSensitivityX;
    MouseSensitivityX = 19.95f;
    // The second argument is the mouse button and the third the direction, 1 for up. A step from
    // 19.95 would pass the limit, so the result is 20 exactly.
    ControlsStepMouseAxisScale(page, 1, 1);
    EXPECT_FLOAT_EQ(MouseSensitivityX, 20.0f);
    MouseSensitivityX = 5.0f;
    // Mouse button 2 with direction 0: one whole step down, from 5 to 4.
    ControlsStepMouseAxisScale(page, 2, 0);
    EXPECT_FLOAT_EQ(MouseSensitivityX, 4.0f);
    MouseSensitivityX = savedX;

    // Twelve axes: the rows end at 0.85.
    BeginRows("", 6, 1);
    float top = 0.0f;
    float row = 0.0f;
    ControlsAxisBlock(12, &top, &row);
    // The block takes two rows more than there are axes, so 12 axes need 14 rows between top and
    // 0.85.
    EXPECT_NEAR(top + 14.0f * row, 0.85f, 1e-5f);
    ControlsAxisBlock(40, &top, &row);
    EXPECT_NEAR(top + 42.0f * row, 0.85f, 1e-5f);
    // With 40 axes the block must shrink its rows instead of growing upwards without end. The 3.5
    // rows of 0.05 above it take 0.175 and may not pass -0.75, so top is at least -0.575. The 42
    // rows then share at most 1.425, about 0.034 each. The small tolerance covers float rounding.
    EXPECT_GE(top - 3.5f * 0.05f, -0.75f - 1e-5f);

    // Recalibrating clears the lock; with no controller there is nothing to
    // recalibrate and the lock stays.
    const uint32_t savedLock = AxesCalibrated;
    const int savedControllers = ControllerCount;
    for (const int controllers : {1, 0}) {
        ControllerCount = controllers;
        // Set again in each pass, because the pass with a controller clears it.
        AxesCalibrated = 1;
        ControlsRecalibrateAxes(page);
        EXPECT_EQ(AxesCalibrated, controllers > 0 ? 0u : 1u) << controllers;
    }
    ControllerCount = savedControllers;
    AxesCalibrated = savedLock;
}

// Without a controller the axes tab shows what a person without a wheel has:
// no controller axis bound (the bindings stay stored for the wheel's
// return), the mouse bindings as they are, force feedback "no" and not
// clickable; with a controller the bindings and the stored "yes" show.
TEST_F(ControlsPageTest, WithoutAControllerTheAxesTabBindsNothingAndHasNoForceFeedback)
{
    const int savedControllers = ControllerCount;
    const uint32_t savedForce = ForceFeedbackOn;
    ControlType = 1;
    ShifterMode = 1;
    // Pedal mode 0 puts the combined pedals axis on the tab, so that axis 1, bound to it below,
    // has a row to appear in.
    PedalAxesMode = 0;
    AxisBindingTable[AxisSteer].axis = 0;
    AxisBindingTable[AxisCombinedPedals].axis = 1;
    AxisBindingTable[AxisLookHeading].axis = AxisMouseX;
    ForceFeedbackOn = 1;
    // Zero controllers come first. If that frame erased the bindings, the second pass would not
    // find axis 0 and axis 1 again.
    for (const int controllers : {0, 1}) {
        SCOPED_TRACE(controllers);
        ControllerCount = controllers;
        ControlsSelectTab(page, 0, ControlsTabAxes);
        Frame();
        EXPECT_EQ(FindItemText("axis 0") != nullptr, controllers > 0);
        EXPECT_EQ(FindItemText("axis 1") != nullptr, controllers > 0);
        EXPECT_NE(FindItemText("Mouse X"), nullptr);
        const InterfaceItem *yes = nullptr;
        for (int i = 0; i < InterfaceItemCount; ++i) {
            const InterfaceItem &item = InterfaceItems[i];
            // The first match is kept. Text.p is tested for null before it is followed to the text
            // pointer of the choice item.
            if (item.Kind == ItemChoice && item.Text.p != nullptr &&
                std::strcmp(*static_cast<const char *const *>(item.Text.p), Tx(Text_3a_smlysbrk)) == 0 &&
                yes == nullptr) {
                yes = &item;
            }
        }
        ASSERT_NE(yes, nullptr);
        // An item without an owner cannot be clicked. The colour is compared by address, so it has
        // to be the very entry for selected text.
        EXPECT_EQ(yes->Owner != nullptr, controllers > 0);
        EXPECT_EQ(yes->Colour == &InterfaceColours.textSelected, controllers > 0);
    }
    // What was shown without a controller must not have been written back: the stored axis and the
    // stored force feedback setting are unchanged.
    EXPECT_EQ(AxisBindingTable[AxisSteer].axis, 0);
    EXPECT_EQ(ForceFeedbackOn, 1u);
    ControllerCount = savedControllers;
    ForceFeedbackOn = savedForce;
}

// --- Leaving after a change, in a session with the local driver -----------------

int NewPlayerPackets = 0;

// Puts a session around the page: this side is the host, with a world, a race object and one local
// driver. The page queues its packet through RaceLinks when it closes, and SessionFrames runs the
// session so that the packet reaches the handler that counts it. The page itself is already opened
// by the base SetUp.
class ControlsLeavingTest : public ControlsPageTest {
protected:
    void SetUp() override
    {
        ControlsPageTest::SetUp();
        savedLinks = RaceLinks;
        RaceLinks = RaceLinkServices{};
        // Connects the real packet queue. The other links stay at their defaults, so the page's
        // closing reaches nothing else through this table.
        RaceLinks.queueGamePacket = QueueGamePacket;
        IsHost = 1;
        ResetSessionAsHost();
        world = WorldCreate();
        world->startPositionCount = 4;
        CurrentWorld = world;
        race = CreateRaceObject();
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", "Anna");
        info.kind = KindLocal;
        // An id that can be recognised: the handler expects it in the second byte of the packet.
        info.playerId = 7;
        race->AddSlot(info);
        NewPlayerPackets = 0;
        // The handler captures nothing, which is why the counter is a variable outside the class.
        SetGamePacketHandler(MP_NEW_PLAYER, [](int, const uint8_t *packet, int length) {
            EXPECT_EQ(length, 68);
            EXPECT_EQ(packet[1], 7);
            ++NewPlayerPackets;
        });
    }
    void TearDown() override
    {
        // Runs first because it closes the page, and that may still use the race and the links set
        // up here.
        ControlsPageTest::TearDown();
        SetGamePacketHandler(MP_NEW_PLAYER, nullptr);
        DeleteRaceObject();
        // The global is cleared before the world is destroyed, so it does not point to freed
        // memory.
        CurrentWorld = nullptr;
        WorldDestroy(world);
        RaceLinks = savedLinks;
        SessionEnding = 0;
        ResetSession(0, 0);
    }
    static void SessionFrames(int n)
    {
        for (int i = 0; i < n; ++i) {
            // The clock moves on before each pass, so that the session sees a new frame every
            // time.
            ++ClockFrame;
            RunSessionFrame();
        }
    }

    RaceObject *race = nullptr;
    World *world = nullptr;
    RaceLinkServices savedLinks{};
};

TEST_F(ControlsLeavingTest, OnePacketAfterAChangeNoneWhileTheSessionEnds)
{
    ControlsSetControlType(page, 0, 1);
    ClosePage(page);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, nullptr);
    SessionFrames(3);
    EXPECT_EQ(NewPlayerPackets, 1);

    parent.Child = nullptr;
    page = static_cast<ControlsOptionsPage *>(OpenChildPage(&parent, ControlsOptionsPageCreate(&parent, 0)));
    ControlsSetControlType(page, 0, 0);
    SessionEnding = 1;
    ClosePage(page);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, nullptr);
    SessionFrames(3);
    // The counter was not set back, so a total of 1 means that the second closing sent nothing,
    // although the control type was changed again.
    EXPECT_EQ(NewPlayerPackets, 1);
}

TEST_F(ControlsLeavingTest, AFullRingHoldsThePageAFrame)
{
    ControlsSetControlType(page, 0, 1);
    Conn &own = ConnTable[OwnConnIndex];
    const uint32_t savedWrite = own.ringWrite;
    // Makes the own connection look as if 2500 bytes were still unread, which leaves no room for
    // the packet. The write position is kept, so that the ring can be put back as it was.
    own.ringWrite = own.ringRead + 2500;
    ClosePage(page);
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, page);
    own.ringWrite = savedWrite;
    // ClosePage is not called a second time: the request to close is still standing, and this pass
    // completes it. The count below shows that the first try did not leave a packet behind too.
    RunChildPage(&parent);
    EXPECT_EQ(parent.Child, nullptr);
    SessionFrames(3);
    EXPECT_EQ(NewPlayerPackets, 1);
}

}  // namespace

namespace {

// The "FF device :" row with the number buttons of this frame.
int ControlsForceDeviceButtons(bool *label)
{
    *label = false;
    int buttons = 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemChoice && item.Text.p != nullptr) {
            const char *text = *static_cast<const char *const *>(item.Text.p);
            // Counts labels of exactly one digit from 1 to 9, so "10" or "1024" is no device
            // button. The tests run from left to right, and text[1] is read only after text[0]
            // proved to be a digit.
            buttons += text != nullptr && text[0] >= '1' && text[0] <= '9' && text[1] == 0 ? 1 : 0;
        } else if (item_text::KeepsText(item) && std::strcmp(static_cast<const char *>(item.Text.p), "FF device :") == 0) {
            *label = true;
        }
    }
    return buttons;
}

TEST_F(ControlsPageTest, TheForceDeviceChoiceShowsWithTwoOrMoreDevicesUpToSeven)
{
    FakeControllerBackend fake;
    SetControllerBackend(&fake);
    const uint32_t savedOn = ForceFeedbackOn;
    const uint32_t savedDevice = ForceDevice;
    struct Case {
        int devices;
        uint32_t on;
        bool shown;
        int buttons;
    };
    // One device gives no choice, two give two buttons, and eight stop at seven. With force
    // feedback off the row is gone even with two devices.
    const Case cases[] = {{1, 1, false, 0}, {2, 1, true, 2}, {2, 0, false, 0}, {8, 1, true, 7}};
    ControlType = 1;
    ShifterMode = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.devices << " devices, on " << c.on);
        // The controllers are given up before their fake backend is replaced, so nothing keeps
        // using devices of the case before.
        ReleaseControllers();
        fake = FakeControllerBackend{};
        for (int d = 0; d < c.devices; ++d) {
            FakeControllerDevice &device = fake.Add("Wheel", ControllerKindWheel, 3, 0);
            device.haptic = 1;
            device.hapticAxes = 1;
        }
        // Has to be set before the start of force feedback, which counts no devices when it is
        // off.
        ForceFeedbackOn = c.on;
        ForceDevice = 0;
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_EQ(InitForceFeedback(), 0);
        EXPECT_EQ(ForceFeedbackDeviceCount(), c.on ? c.devices : 0);
        ControlsSelectTab(page, 0, ControlsTabAxes);
        Frame();
        bool label = false;
        EXPECT_EQ(ControlsForceDeviceButtons(&label), c.buttons);
        EXPECT_EQ(label, c.shown);
    }
    // The second device chosen: the steering force goes there after the
    // input restart.
    const InterfaceItem *second = nullptr;
    // Works on the items of the last case, whose eight devices are still present and whose frame
    // is still in the list.
    for (int i = 0; i < InterfaceItemCount && second == nullptr; ++i) {
        const InterfaceItem &item = InterfaceItems[i];
        if (item.Kind == ItemChoice && std::strcmp(*static_cast<const char *const *>(item.Text.p), "2") == 0) {
            second = &item;
        }
    }
    ASSERT_NE(second, nullptr);
    MouseFracX = 0.5f * (second->x0 + second->x1);
    MouseFracY = 0.5f * (second->y0 + second->y1);
    MouseEvent press{};
    press.press = 1;
    HandleItemInput(page, &press);
    MouseEvent release{};
    release.release = 1;
    HandleItemInput(page, &release);
    // The labels count from 1 and the setting from 0, so button "2" stores 1.
    EXPECT_EQ(ForceDevice, 1u);
    ReleaseControllers();
    // The backend lives on this test's stack. It is taken out after the controllers were released
    // and before it goes out of scope.
    SetControllerBackend(nullptr);
    ForceFeedbackOn = savedOn;
    ForceDevice = savedDevice;
}

}  // namespace
