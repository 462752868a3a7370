#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/controls.h"
#include "core/fixed_math.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/track_ir.h"
#include "platform/dynamic_library.h"
#include "race/game_session.h"
#include "render/view.h"
#include "scene/cockpit_view.h"
#include "scene/custom_views.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"

namespace {

// A car standing at (10, 20, 0) m turned by a quarter turn (nose along -x),
// with no driver clip: its fixed eye point 1.1 m up is the eye.
class CockpitViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildTrigTables();
        car.position = {10 * 65536, 20 * 65536, 0};
        // Columns: right = (0, 1, 0), nose (y axis) = (-1, 0, 0), up = (0, 0, 1).
        const float o[9] = {0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < 9; ++i) {
            car.orientation[i] = o[i];
        }
        car.animationIndex = 0;
        car.driverEye[0] = 0.0f;
        car.driverEye[1] = 0.0f;
        car.driverEye[2] = 1.1f;
        for (float &a : car.acceleration) {
            a = 0.0f;
        }
        car.halfWidth = 0.9f;
        session.viewedCar = &car;
        savedMode = ViewMode;
        savedViews = CarViews;
        savedSteerLook = SteerLook;
        savedTrackIR = TrackIRState;
        TrackIRState = 2;
        CarViews = CarViewSettings{};
        ViewMode = 3;
        CockpitView = CockpitViewState{};
    }
    void TearDown() override
    {
        session.viewedCar = nullptr;
        ViewMode = savedMode;
        CarViews = savedViews;
        SteerLook = savedSteerLook;
        TrackIRState = savedTrackIR;
        MouseFracX = 0.0f;
        MouseFracY = 0.0f;
    }

    FixVector ToView(const FixVector &world) const
    {
        FixVector out;
        ViewMatrix.Apply(world, out);
        return out;
    }

    CarObject car;
    GameSession session;
    uint32_t savedMode = 0;
    CarViewSettings savedViews{};
    int savedSteerLook = 0;
    int savedTrackIR = 0;
};

// The view's x along the car's right, y up, z along its nose: points ahead,
// right and above of the eye land on the matching view axes.
TEST_F(CockpitViewTest, EyeFollowsTheCarsAxes)
{
    SetupCockpitViewTimed(&session, 0, 0.0f);
    EXPECT_EQ(MainView.eye.x, 10 * 65536);
    EXPECT_EQ(MainView.eye.y, 20 * 65536);
    EXPECT_EQ(MainView.eye.z, 72090);
    EXPECT_EQ(MainView.back.x, 65536);   // toward the eye from the scene ahead
    EXPECT_EQ(MainView.back.y, 0);
    struct Case {
        FixVector world;
        FixVector view;
    };
    const Case cases[] = {
        {{0, 20 * 65536, 72090}, {0, 0, 10 * 65536}},              // 10 m ahead
        {{10 * 65536, 25 * 65536, 72090}, {5 * 65536, 0, 0}},      // 5 m to the right
        {{10 * 65536, 20 * 65536, 72090 + 65536}, {0, 65536, 0}},  // 1 m above
    };
    for (const Case &c : cases) {
        const FixVector out = ToView(c.world);
        EXPECT_NEAR(out.x, c.view.x, 2);
        EXPECT_NEAR(out.y, c.view.y, 2);
        EXPECT_NEAR(out.z, c.view.z, 2);
    }
    // The car's forward direction is kept for the driving view's segments.
    EXPECT_FLOAT_EQ(CockpitView.carForward[0], -1.0f);
    EXPECT_FLOAT_EQ(CockpitView.carForward[1], 0.0f);
}

// The set-up makes the viewed car's driver clips current: with the figures
// loaded and no steering clip yet, the car's "steer" clip of its figure is
// asked for; without the figures nothing is asked for. Without a clip the
// fixed eye stays the eye.
int ClipRequests = 0;
const char *LastClipName = nullptr;
int FiguresLoadedForTest = 1;

TEST_F(CockpitViewTest, SetupMakesTheDriversClipsCurrent)
{
    const CarObjectServices saved = CarServices;
    CarServices.humanFiguresLoaded = [] { return FiguresLoadedForTest; };
    CarServices.animationSetCount = [] { return 2; };
    CarServices.loadDriverClip = [](CarObject *, int set, const char *name, int steering) -> DriverClip * {
        ClipRequests += set == 1 && steering ? 1 : 100;
        LastClipName = name;
        return nullptr;
    };
    car.animationIndex = 1;
    for (const int loaded : {1, 0}) {
        FiguresLoadedForTest = loaded;
        ClipRequests = 0;
        SetupCockpitViewTimed(&session, 0, 0.0f);
        EXPECT_EQ(ClipRequests, loaded) << loaded;
        EXPECT_EQ(MainView.eye.z, 72090) << loaded;
    }
    EXPECT_STREQ(LastClipName, "steer");
    CarServices = saved;
}

// The mirror and the look back: half a turn, no look angle, no shift; the
// mirror's eye on the centre line, 0.6 m along the turned car's y axis
// (behind the driver's head).
TEST_F(CockpitViewTest, MirrorAndLookBackTurnHalfATurn)
{
    car.driverEye[0] = 0.3f;
    session.lookAngle = 0.5f;
    car.acceleration[0] = 9.81f;
    Lspg = 0.1f;
    struct Case {
        int mirror;
        uint32_t look;
        int32_t eyeX;   // world x: 0.6 m toward the tail (+x) in the mirror
        int32_t eyeY;   // world y: the car's right is +y
    };
    const Case cases[] = {
        {1, 0, 10 * 65536 + 39322, 20 * 65536},
        {0, 4, 10 * 65536, 20 * 65536},
    };
    for (const Case &c : cases) {
        session.lookDirection = c.look;
        CockpitView.carForward[0] = 7.0f;
        SetupCockpitViewTimed(&session, c.mirror, 0.0f);
        EXPECT_EQ(MainView.back.x, -65536) << c.mirror;
        EXPECT_EQ(MainView.back.y, 0) << c.mirror;
        EXPECT_EQ(MainView.eye.x, c.eyeX) << c.mirror;
        EXPECT_EQ(MainView.eye.y, c.eyeY) << c.mirror;
        EXPECT_EQ(MainView.eye.z, 72090) << c.mirror;
        // The mirror leaves the car's forward direction alone.
        EXPECT_EQ(CockpitView.carForward[0] == 7.0f, c.mirror == 1) << c.mirror;
    }
    Lspg = 0.0f;
}

// View mode 4: inside when |x| < half width - 0.2 and y within the wheels'
// ends less 0.2 m; "Draw :" 2 picks pass 4 inside and 3 outside.
TEST_F(CockpitViewTest, CustomViewInsideFlagAndDrawPass)
{
    ViewMode = 4;
    static CarWheel wheels[4];
    car.wheelCount = 4;
    car.wheels = wheels;
    const float wheelY[4] = {-1.2f, -1.2f, 1.3f, 1.3f};
    for (int i = 0; i < 4; ++i) {
        wheels[i].position[1] = wheelY[i];
        wheels[i].radius = 0.3f;   // ends at -1.5 and 1.6 m
    }
    car.driverEye[1] = 0.0f;
    struct Case {
        float x, y;
        uint32_t draw;
        int inside, pass;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 2, 1, 4},   {0.71f, 0.0f, 2, 0, 3}, {0.5f, 0.0f, 2, 1, 4},  {0.0f, 1.41f, 2, 0, 3},
        {0.0f, -1.29f, 2, 1, 4}, {0.0f, -1.31f, 2, 0, 3}, {0.0f, 0.0f, 1, 1, 1}, {2.0f, 0.0f, 0, 0, 0},
    };
    for (const Case &c : cases) {
        CarViews.customX = c.x;
        CarViews.customY = c.y;
        CarViews.draw = c.draw;
        SetupCockpitViewTimed(&session, 0, 0.0f);
        EXPECT_EQ(CockpitView.inside, c.inside) << c.x << " " << c.y;
        EXPECT_EQ(CockpitView.drawPass, c.pass) << c.x << " " << c.y;
    }
    car.wheels = nullptr;
    car.wheelCount = 0;
}

// The acceleration shift: the eye moves by -(setting x w x atan(a in g)),
// w = 1 - |heading| / pi; off in the custom view unless its option is on.
TEST_F(CockpitViewTest, AccelerationShiftsTheEye)
{
    SteerLook = 1;   // the look angle as it is
    Lspg = 0.1f;
    Fspg = 0.0f;
    Vspg = 0.0f;
    TiltDpg = 0.0f;
    // One g to the car's right (world +y).
    car.acceleration[1] = 9.81f;
    struct Case {
        uint32_t mode;
        uint32_t option;
        float look;
        float shift;   // metres along the car's right
    };
    const float atanOne = std::atan(1.0f);
    const Case cases[] = {
        {3, 0, 0.0f, -0.1f * atanOne},
        {3, 0, 1.5707963f, -0.1f * 0.5f * atanOne},
        {4, 0, 0.0f, 0.0f},
        {4, 1, 0.0f, -0.1f * atanOne},
    };
    for (const Case &c : cases) {
        ViewMode = c.mode;
        CarViews.accelerationShift = c.option;
        session.lookAngle = c.look;
        SetupCockpitViewTimed(&session, 0, 0.0f);
        const float right = static_cast<float>(MainView.eye.y - 20 * 65536) / 65536.0f;
        EXPECT_NEAR(right, c.shift, 1e-4f) << c.mode << " " << c.look;
    }
    Lspg = 0.0f;
    EXPECT_FLOAT_EQ(CockpitShiftWeight(-3.14159265f), 0.0f);
}

// Mouse look (functions 2 and 3) turns the view only while the pointer is
// hidden; the pointer to the right turns it right.
TEST_F(CockpitViewTest, MouseLookOnlyWithThePointerHidden)
{
    SteerLook = 2;
    SteerLookAmount = 1.0f;
    SteerLookReduce = 0.0f;
    MouseFracX = 0.5f;
    session.pointerHidden = 0;
    SetupCockpitViewTimed(&session, 0, 0.0f);
    const FixVector ahead = MainView.back;
    EXPECT_EQ(ahead.x, 65536);
    session.pointerHidden = 1;
    SetupCockpitViewTimed(&session, 0, 0.0f);
    // The nose points along -x, the car's right is +y: looking right turns
    // the view toward +y, so back gains a negative y.
    EXPECT_LT(MainView.back.y, -1000);
}

// A tracker that cannot be read: the message once, the tracker stopped, and
// the look falls back to the control axes (none assigned: the look angle).
TEST_F(CockpitViewTest, TrackerErrorPrintsOnceAndFallsBack)
{
    SetMessageMainThread();
    ClearMessageLines();
    const AxisBinding savedAxis = AxisBindingTable[AxisLookHeading];
    AxisBindingTable[AxisLookHeading].axis = AxisNone;
    SteerLook = 0;
    session.lookAngle = 0.0f;
    for (int frame = 0; frame < 2; ++frame) {
        TrackIRState = 0;   // as if it ran
        SetupCockpitViewTimed(&session, 0, 0.0f);
        EXPECT_EQ(TrackIRState, 2);
        EXPECT_EQ(MainView.back.x, 65536);   // straight ahead
    }
    char line[128] = {};
    int codePage = 0;
    const int newest = RecallMessageBefore(line, -1, sizeof line, &codePage);
    EXPECT_STREQ(line, "TrackIR : could not get data");
    line[0] = 0;
    RecallMessageBefore(line, newest, sizeof line, &codePage);
    EXPECT_STRNE(line, "TrackIR : could not get data");
    AxisBindingTable[AxisLookHeading] = savedAxis;
    ClearMessageLines();
}

#ifdef KZV_FAKE_TRACKER_LIBRARY
// The head tracker running (the tests' fake client library): a head turned
// right turns the view right and a head moved right moves the eye right; a
// frame counter that stands still for 30 frames gives the look back to the
// look angle and the eye to its place, and a new frame takes them again.
TEST_F(CockpitViewTest, TrackerHeadMovesTheViewUntilItsDataStandsStill)
{
    setenv(TrackIRLibraryVariable, KZV_FAKE_TRACKER_LIBRARY, 1);
    void *library = PlatformOpenLibrary(KZV_FAKE_TRACKER_LIBRARY);
    ASSERT_NE(library, nullptr);
    using SetData = void (*)(int, uint32_t, const float *);
    const auto setData = reinterpret_cast<SetData>(PlatformLibrarySymbol(library, "FakeTrackerSetData"));
    ASSERT_NE(setData, nullptr);
    ASSERT_EQ(LoadTrackIRClient(), 0);
    TrackIRState = 0;
    const AxisBinding savedAxis = AxisBindingTable[AxisLookHeading];
    AxisBindingTable[AxisLookHeading].axis = AxisNone;
    SteerLook = 0;
    session.lookAngle = 0.0f;
    // Turned 30 degrees right, 0.1 m to the right.
    const float head[6] = {30.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f};
    setData(0, 7, head);
    const auto turnedAndMoved = [&] {
        return MainView.back.y < -1000 && MainView.eye.y - 20 * 65536 > 6000;
    };
    const auto atRest = [&] { return MainView.back.x == 65536 && MainView.eye.y == 20 * 65536; };
    SetupCockpitViewTimed(&session, 0, 0.0f);
    EXPECT_TRUE(turnedAndMoved()) << MainView.back.y << " " << MainView.eye.y;
    for (int frame = 1; frame < TrackerStaleFrames; ++frame) {
        SetupCockpitViewTimed(&session, 0, 0.0f);
    }
    EXPECT_TRUE(turnedAndMoved()) << "stale after fewer than 30 frames";
    SetupCockpitViewTimed(&session, 0, 0.0f);
    EXPECT_TRUE(atRest()) << MainView.back.x << " " << MainView.eye.y;
    setData(0, 8, head);
    SetupCockpitViewTimed(&session, 0, 0.0f);
    EXPECT_TRUE(turnedAndMoved());
    EXPECT_EQ(TrackIRState, 0);

    const float still[6] = {};
    setData(0, 0, still);
    AxisBindingTable[AxisLookHeading] = savedAxis;
    UnloadTrackIRClient();
    TrackIRState = 2;
    unsetenv(TrackIRLibraryVariable);
    PlatformCloseLibrary(library);
}
#endif

// View mode 1: the overhead eye 10 m back and 60 m above the car.
TEST(CockpitView, OverheadEyeStandsTenMetresBackAndSixtyAbove)
{
    CarObject car;
    car.position = {0, 0, 0};
    const float o[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i) {
        car.orientation[i] = o[i];
    }
    GameSession session;
    session.viewedCar = &car;
    const uint32_t mode = ViewMode;
    const float height = FvHeight;
    FvHeight = 0.0f;
    ViewMode = 1;
    MainView.eye = {0, -65536, 0};
    UpdateCamera(session, 0.0f);
    ViewMode = mode;
    FvHeight = height;
    EXPECT_EQ(MainView.eye.x, 0);
    EXPECT_EQ(MainView.eye.y, -10 * 65536);
    EXPECT_EQ(MainView.eye.z, 60 * 65536);
    // unit(0, -10, 60)
    const float length = std::sqrt(100.0f + 3600.0f);
    EXPECT_NEAR(MainView.back.y, -10.0f / length * 65536.0f, 2);
    EXPECT_NEAR(MainView.back.z, 60.0f / length * 65536.0f, 2);
    session.viewedCar = nullptr;
}

}  // namespace
