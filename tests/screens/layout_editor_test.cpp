// The free view and the layout editor without a window: the record made for
// a point, the camera rules, and the edit keys on a small world whose layout
// packets go through the local hand-off (applied at once).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "insim/insim.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_clock.h"
#include "race/session_input_links.h"
#include "race/session_links.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "scene/camera_motion.h"
#include "screens/layout_editor.h"
#include "screens/main_menu.h"
#include "tests/world/layout_fixture.h"
#include "tests/world/path_fixture.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"
#include "world/path_follower.h"
#include "world/world_draw.h"

namespace {

constexpr float EditorTestPi = 3.14159265358979f;

FixVector Metres(float x, float y, float z)
{
    return {Fix(x), Fix(y), Fix(z)};
}

// --- Records for a point ---

struct RecordCase {
    const char *what;
    int route;
    int circleMode;
    int style;
    float width;
    float heading;
    uint8_t flags;
    uint8_t type;
    uint8_t headingByte;
};

TEST(LayoutRecordAt, FlagsTypeAndHeadingFollowTheRouteIndex)
{
    const RecordCase cases[] = {
        {"object", 0, 0, 0, 6.0f, 0.0f, 0, 7, 128},
        {"start", 1, 0, 0, 6.0f, EditorTestPi / 2, 128, 0, 192},
        {"finish of width 6", 2, 0, 0, 6.0f, 0.0f, 128 + 12, 0, 128},
        {"first checkpoint of width 6", 3, 0, 0, 6.0f, 0.0f, 141, 0, 128},
        {"third checkpoint of width 30", 5, 0, 0, 30.0f, 0.0f, 128 + 60 + 3, 0, 128},
        {"restricted area, pointing left", EditorRouteCircle, 0, 2, 10.0f, -EditorTestPi, (128 | 2) + 20, 255, 0},
        {"route checker keeps heading 0", EditorRouteCircle, 1, 3, 30.0f, 1.0f, 60, 255, 0},
        {"pi rounds to 256 and wraps", 0, 0, 0, 6.0f, EditorTestPi, 0, 7, 0},
    };
    for (const RecordCase &c : cases) {
        LayoutRecord record{};
        ASSERT_EQ(MakeLayoutRecordAt(Metres(100.0f, -50.5f, 1.3f), c.route, 7, c.circleMode, c.style, c.width,
                                     c.heading, &record),
                  1)
            << c.what;
        EXPECT_EQ(record.flags, c.flags) << c.what;
        EXPECT_EQ(record.duplicator, c.type) << c.what;
        EXPECT_EQ(record.heading, c.headingByte) << c.what;
        // Positions in 1/16 m, the height in quarter metres.
        EXPECT_EQ(record.x, 1600) << c.what;
        EXPECT_EQ(record.y, -808) << c.what;
        EXPECT_EQ(record.height, 5) << c.what;
    }
}

TEST(LayoutRecordAt, PointsARecordCannotHoldAreRefused)
{
    LayoutRecord record{};
    // Beyond +-2048 m a position would wrap to the other side of the site,
    // outside -32..31.75 m the height would wrap into another level.
    for (const FixVector &point : {Metres(2100.0f, 0.0f, 0.0f), Metres(0.0f, -2049.0f, 0.0f),
                                   Metres(0.0f, 0.0f, 40.0f), Metres(0.0f, 0.0f, -32.5f)}) {
        EXPECT_EQ(MakeLayoutRecordAt(point, 0, 1, 0, 0, 6.0f, 0.0f, &record), 0);
    }
    EXPECT_EQ(MakeLayoutRecordAt(Metres(2047.9f, -2048.0f, 31.75f), 0, 1, 0, 0, 6.0f, 0.0f, &record), 1);
    EXPECT_EQ(record.height, 127);
    EXPECT_EQ(MakeLayoutRecordAt(Metres(0.0f, 0.0f, -32.0f), 0, 1, 0, 0, 6.0f, 0.0f, &record), 1);
    EXPECT_EQ(record.height, -128);
}

TEST(LayoutObjectKind, ByNamePrefixWithoutCase)
{
    EXPECT_EQ(ObjectKindFromName("Chalk line"), 0);
    EXPECT_EQ(ObjectKindFromName("cone red"), 1);
    EXPECT_EQ(ObjectKindFromName("TYRE stack"), 2);
    EXPECT_EQ(ObjectKindFromName("tyr"), 3);
    EXPECT_EQ(ObjectKindFromName("barrier"), 3);
    EXPECT_EQ(ObjectKindFromName(nullptr), 3);
}

// --- Camera rules ---

TEST(FreeViewCamera, ZoomKeysMoveTheHalfAngleSineAndKeepTheFieldOfViewInRange)
{
    // 4 and 5 together: -0.1 a second on sin(fov / 2).
    const float before = std::sin(60.0f * EditorTestPi / 360.0f);
    const float after = ZoomEditorFov(60.0f, 1 | 2, 1.0f);
    EXPECT_NEAR(std::sin(after * EditorTestPi / 360.0f), before - 0.1f, 1e-4f);
    // 6 and 7 together: +0.1; 7 alone +0.3; 4 alone -0.3.
    EXPECT_NEAR(std::sin(ZoomEditorFov(60.0f, 4 | 8, 1.0f) * EditorTestPi / 360.0f), before + 0.1f, 1e-4f);
    EXPECT_NEAR(std::sin(ZoomEditorFov(60.0f, 8, 0.5f) * EditorTestPi / 360.0f), before + 0.15f, 1e-4f);
    EXPECT_NEAR(std::sin(ZoomEditorFov(60.0f, 1, 0.5f) * EditorTestPi / 360.0f), before - 0.15f, 1e-4f);
    // Other combinations change nothing.
    EXPECT_EQ(ZoomEditorFov(60.0f, 1 | 8, 1.0f), 60.0f);
    // Held long, the field of view stops at its ends.
    float fov = 60.0f;
    for (int i = 0; i < 100; ++i) {
        fov = ZoomEditorFov(fov, 8, 0.1f);
        ASSERT_LE(fov, 120.0f);
    }
    EXPECT_EQ(fov, 120.0f);
    for (int i = 0; i < 100; ++i) {
        fov = ZoomEditorFov(fov, 1, 0.1f);
        ASSERT_GE(fov, 10.0f);
    }
    EXPECT_EQ(fov, 10.0f);
}

TEST(FreeViewCamera, RollTurnsAndLevelsAtAQuarterTurnASecond)
{
    EXPECT_NEAR(StepEditorRoll(0.0f, 1, 0, 0.5f), EditorTestPi / 4, 1e-6f);
    EXPECT_NEAR(StepEditorRoll(0.0f, 0, 1, 0.5f), -EditorTestPi / 4, 1e-6f);
    EXPECT_NEAR(StepEditorRoll(1.5f, 1, 0, 1.0f), EditorTestPi / 2, 1e-6f);
    // Both arrows level the camera at the same rate, without overshooting.
    EXPECT_NEAR(StepEditorRoll(1.0f, 1, 1, 0.5f), 1.0f - EditorTestPi / 4, 1e-6f);
    EXPECT_EQ(StepEditorRoll(0.5f, 1, 1, 1.0f), 0.0f);
    EXPECT_EQ(StepEditorRoll(-0.5f, 1, 1, 1.0f), 0.0f);
}

TEST(FreeViewCamera, HeightKeysStopAtTheModesLimitsAndUpWins)
{
    float low = 1.0f;
    float high = 10.0f;
    for (int i = 0; i < 20; ++i) {
        low = StepEditorHeight(low, 1, 0, 0, 0.5f);
        high = StepEditorHeight(high, 1, 0, 1, 0.5f);
    }
    EXPECT_EQ(low, 2.6f);
    EXPECT_EQ(high, 40.0f);
    EXPECT_NEAR(StepEditorHeight(1.0f, 1, 1, 0, 1.0f), 2.0f, 1e-5f);
    float down = 1.0f;
    for (int i = 0; i < 40; ++i) {
        down = StepEditorHeight(down, 0, 1, 1, 0.5f);
    }
    EXPECT_EQ(down, 0.1f);
}

TEST(FreeViewCamera, VisibilityPlaneAndBandByHeightAndLateralPosition)
{
    EXPECT_EQ(EditorVisibilityPlane(1.0f), 0);
    EXPECT_EQ(EditorVisibilityPlane(1.2f), 1);
    EXPECT_EQ(EditorVisibilityPlane(2.0f), 1);
    EXPECT_EQ(EditorVisibilityPlane(2.61f), -1);
    EXPECT_EQ(EditorVisibilityBand(0.0f, -4.0f, 4.0f), 4);
    EXPECT_EQ(EditorVisibilityBand(-3.99f, -4.0f, 4.0f), 0);
    EXPECT_EQ(EditorVisibilityBand(3.99f, -4.0f, 4.0f), 7);
    EXPECT_EQ(EditorVisibilityBand(-9.0f, -4.0f, 4.0f), 0);
    EXPECT_EQ(EditorVisibilityBand(4.0f, -4.0f, 4.0f), 7);
    EXPECT_EQ(EditorVisibilityBand(12.0f, -4.0f, 4.0f), 7);
    EXPECT_EQ(EditorVisibilityBand(0.0f, 1.0f, 1.0f), 0);
}

// --- The editor on a small world ---

// The view looks straight down from 20 m over the fixture's road square on
// an 800 x 600 screen (heading 0: the screen's right is the world's -x, its
// top -y); in the overhead mode the pick plane is the ground at
// 0, so the pointer's pixel gives the point. The editor page is made by hand
// and is never made current.
// --- The path followers over a straight open road ---

// Five nodes along x from -45 m to -5 m, road -4..4 m, drivable -9..9 m
// (right of the road is -y); object 1 is hidden from bands 0..3 of plane 1
// between nodes 1 and 3; a flat road square under the whole path.
void LoadStraightRoad(PathWorld &scene)
{
    PathFields fields = StraightPath(5, 0, -45.0f);
    fields.baseLists[1] = {{1, 0xFF, 0}};
    fields.nodes[1].deltas[1] = {{1, 0x0F, 0}};
    fields.nodes[3].deltas[1] = {{1, 0x0F, 0}};
    ASSERT_NE(scene.AddStrip(-25.0f, 0.0f, 60.0f, 0, 0), nullptr);
    scene.LoadPath(fields);
    scene.Finish();
}

TEST(FreeViewFollowers, TrackTheEyeWithThePlanesBandAndGroundOfThePath)
{
    PathWorld scene;
    ASSERT_NO_FATAL_FAILURE(LoadStraightRoad(scene));

    ViewRecord view{};
    ViewRecord *previous = CurrentView;
    CurrentView = &view;
    view.eye = Metres(-40.0f, 3.0f, 10.0f);
    const float height = EditorHeight;
    const int hud = HudShown;
    MenuPage parent{};
    auto *page = static_cast<LayoutEditorScreen *>(CreateLayoutEditorScreen(&parent));
    PathFollower *planes = page->followers[1];
    ASSERT_NE(planes, nullptr);
    EXPECT_EQ(planes->node, 0);
    EXPECT_EQ(FreeViewVisibilityPlane, planes->planes[1]);

    // The planes follow the eye forwards and back; the band is the eye's
    // eighth of the road (3 m left of the centre: band 1).
    struct Stop {
        float x, y;
        int node;
        uint8_t object1;
        int band;
    };
    const Stop stops[] = {
        {-22.0f, 3.0f, 2, 0xF0, 1}, {-12.0f, -3.9f, 3, 0xFF, 7}, {-38.0f, 0.5f, 0, 0xFF, 3},
        {-28.0f, -20.0f, 1, 0xF0, 7},
    };
    for (const Stop &stop : stops) {
        FixVector eye = Metres(stop.x, stop.y, 10.0f);
        EditorPathPlace place;
        ASSERT_EQ(TrackEditorFollower(planes, &eye, 1, 0, &place), 1);
        EXPECT_EQ(planes->node, stop.node) << stop.x;
        EXPECT_EQ(planes->planes[1][1], stop.object1) << stop.x;
        EXPECT_EQ(EditorVisibilityBand(place.lateral, place.left, place.right), stop.band) << stop.x;
        EXPECT_EQ(eye.x, Metres(stop.x, 0, 0).x) << "the frame's tracking leaves the eye";
    }

    // The ground step's tracking keeps the eye 2 m inside the ends and 1 m
    // inside the drivable area.
    struct Keep {
        float x, y, wantX, wantY;
    };
    const Keep keeps[] = {{-50.0f, 0.0f, -43.0f, 0.0f}, {0.0f, 2.0f, -7.0f, 2.0f}, {-30.0f, -20.0f, -30.0f, -8.0f},
                          {-30.0f, 9.5f, -30.0f, 8.0f}};
    for (const Keep &keep : keeps) {
        FixVector eye = Metres(keep.x, keep.y, 10.0f);
        ASSERT_EQ(TrackEditorFollower(page->followers[0], &eye, 0, 1, nullptr), 1);
        EXPECT_NEAR(eye.x / 65536.0f, keep.wantX, 0.01f) << keep.x << ", " << keep.y;
        EXPECT_NEAR(eye.y / 65536.0f, keep.wantY, 0.01f) << keep.x << ", " << keep.y;
    }

    // On the ground at the editor height; the plane by that height.
    struct Ground {
        float height;
        const uint8_t *plane;
    };
    const Ground grounds[] = {{1.0f, planes->planes[0]}, {2.0f, planes->planes[1]}, {2.61f, nullptr}};
    for (const Ground &ground : grounds) {
        EditorHeight = ground.height;
        view.eye = Metres(-30.0f, 1.0f, 9.0f);
        EditorGroundStep(page);
        EXPECT_NEAR(view.eye.z / 65536.0f, ground.height, 0.01f);
        EXPECT_EQ(FreeViewVisibilityPlane, ground.plane) << ground.height;
        EXPECT_EQ(FreeViewVisibilityBand, 0);
    }

    ClosePage(page);
    FreeViewVisibilityBand = 5;
    EXPECT_EQ(page->Run(page), nullptr);
    EXPECT_EQ(FreeViewVisibilityPlane, nullptr);
    EXPECT_EQ(FreeViewVisibilityBand, 0);
    EXPECT_EQ(FreeViewMode, 2);
    CurrentView = previous;
    EditorHeight = height;
    HudShown = hud;
}

// The straight road under a free view whose eye stands at (-40, 3, 2), the
// editor opened over a parent page; the settings the tests change are given
// back after.
class FreeViewFollowCar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LoadStraightRoad(scene));
        previous = CurrentView;
        CurrentView = &view;
        view.eye = Metres(-40.0f, 3.0f, 2.0f);
        EditorHeight = 2.0f;
        ScreenFlags &= ~(ScreenFlagFollowCar | ScreenFlagHideInterface);
        page = static_cast<LayoutEditorScreen *>(CreateLayoutEditorScreen(&parent));
    }
    void TearDown() override
    {
        ClosePage(page);
        EXPECT_EQ(page->Run(page), nullptr);
        CurrentView = previous;
        EditorHeight = height;
        ScreenFlags = flags;
        HudShown = hud;
    }

    PathWorld scene;
    ViewRecord view{};
    ViewRecord *previous = nullptr;
    const float height = EditorHeight;
    const uint32_t flags = ScreenFlags;
    const int hud = HudShown;
    MenuPage parent{};
    LayoutEditorScreen *page = nullptr;
};

// Following a car over the same road, one 0.01 s tick at a time: the eye's
// target moves with the car's anchor, the arrows move it at the following
// speed along and across the view, Ctrl with the arrows changes the height
// by f^0.01 a tick within the mode's limit (both arrows: kept), and the
// ground step keeps it that high over the surface.
TEST_F(FreeViewFollowCar, TheEyeKeepsItsPlaceBesideTheCar)
{
    ScreenFlags |= ScreenFlagFollowCar;

    CarObject car;
    car.position = Metres(-40.0f, 0.0f, 0.5f);
    car.velocity[0] = 10.0f;
    page->carAnchor = EditorCarAnchor(car);
    EXPECT_NEAR(page->carAnchor.x / 65536.0f, -40.0f + 10.0f * EditorSoft * 0.5f, 0.001f);
    auto target = [] {
        float t[3];
        GetCameraMotionEyeTarget(t);
        return std::vector<float>{t[0], t[1], t[2]};
    };
    auto tick = [&car, this] {
        car.position.x += Metres(0.1f, 0, 0).x;
        LayoutEditorFollowCar(&car);
        page->cameraMoved = 0;
    };

    tick();
    std::vector<float> at = target();
    EXPECT_NEAR(at[0], -39.9f, 0.002f);
    EXPECT_NEAR(at[1], 3.0f, 0.002f);
    EXPECT_NEAR(at[2], 2.0f, 0.002f);

    // Up arrow: 5 m/s along the view's direction (level part of -back).
    float ahead[2] = {-static_cast<float>(view.back.x), -static_cast<float>(view.back.y)};
    const float length = std::sqrt(ahead[0] * ahead[0] + ahead[1] * ahead[1]);
    FreeViewMoveUp = 1;
    tick();
    FreeViewMoveUp = 0;
    const std::vector<float> moved = target();
    EXPECT_NEAR(moved[0] - at[0], 0.1f + 0.05f * ahead[0] / length, 0.002f);
    EXPECT_NEAR(moved[1] - at[1], 0.05f * ahead[1] / length, 0.002f);

    // Ctrl and up: 2^0.01 a tick up to 2.6 m; with both arrows it stays.
    CtrlHeld = 1;
    ArrowKeyState[0] = 1;
    tick();
    EXPECT_NEAR(EditorHeight, 2.0f * std::pow(2.0f, 0.01f), 1e-5f);
    for (int i = 0; i < 100; ++i) {
        tick();
    }
    EXPECT_EQ(EditorHeight, 2.6f);
    EXPECT_NEAR(target()[2], 2.6f, 0.002f);
    ArrowKeyState[1] = 1;
    EditorHeight = 1.5f;
    tick();
    EXPECT_EQ(EditorHeight, 1.5f);
    ArrowKeyState[0] = 0;
    ArrowKeyState[1] = 0;
    CtrlHeld = 0;

    // The session viewing another car ends the following.
    page->followedCar = &car;
    LayoutEditorClearCarCameraOption();
    EXPECT_EQ(ScreenFlags & ScreenFlagFollowCar, 0u);
    EXPECT_EQ(page->followedCar, nullptr);
}

// The session's calls into a free view following a car, through the
// entries the program registers: at a replay seek's end the car (and the eye
// with it) has jumped along the road, and the next follow step places both
// followers at the new eye, so the visibility planes are those of the new
// place at once; a seek without the following asks for nothing. A race
// (re)start and the session viewing a car switch the following off.
TEST_F(FreeViewFollowCar, ASeeksEndPlacesTheFollowersAfreshAndARestartEndsTheFollowing)
{
    const int state = GameState;
    const SessionLinkServices links = SessionLinks;
    SessionLinks.editorScreenSwitch = LayoutEditorOnScreenSwitch;
    SessionLinks.clearCarCameraOption = LayoutEditorClearCarCameraOption;
    CreateRaceObject();
    GameSession *session = new GameSession;
    GameSessionPtr = session;
    const PathFollower *planes = page->followers[1];
    ASSERT_EQ(planes->node, 0);

    // Not following: the seek's end asks for no new places.
    SeekActive = 1;
    EndSeek(*session, 0);
    EXPECT_EQ(SeekActive, 0u);
    EXPECT_EQ(page->followerReset, 0);

    ScreenFlags |= ScreenFlagFollowCar;
    CarObject car;
    car.position = Metres(-40.0f, 0.0f, 0.5f);
    page->followedCar = &car;
    page->carAnchor = EditorCarAnchor(car);
    LayoutEditorFollowCar(&car);
    page->cameraMoved = 0;
    EXPECT_EQ(planes->node, 0);
    EXPECT_EQ(planes->planes[1][1], 0xFF);

    // The seek moved the car 18 m on, into the span of node 2.
    car.position.x += Metres(18.0f, 0.0f, 0.0f).x;
    SeekActive = 1;
    EndSeek(*session, 0);
    EXPECT_EQ(page->followerReset, 1);
    LayoutEditorFollowCar(&car);
    EXPECT_EQ(page->followerReset, 0);
    EXPECT_NEAR(view.eye.x / 65536.0f, -22.0f, 0.01f);
    EXPECT_EQ(planes->node, 2);
    EXPECT_EQ(page->followers[0]->node, 2);
    EXPECT_EQ(FreeViewVisibilityPlane, planes->planes[1]);
    EXPECT_EQ(planes->planes[1][1], 0xF0);
    EXPECT_NE(ScreenFlags & ScreenFlagFollowCar, 0u);

    // A restart ends the following; so does the session viewing a car.
    session->StartRace(0, 0, 0);
    EXPECT_EQ(ScreenFlags & ScreenFlagFollowCar, 0u);
    EXPECT_EQ(page->followedCar, nullptr);
    ScreenFlags |= ScreenFlagFollowCar;
    page->followedCar = &car;
    SetViewCar(*session, &car);
    EXPECT_EQ(ScreenFlags & ScreenFlagFollowCar, 0u);
    EXPECT_EQ(page->followedCar, nullptr);

    if (session->displayHeld) {
        PopDisplayMode();
    }
    GameSessionPtr = nullptr;
    delete session;
    DeleteRaceObject();
    SessionLinks = links;
    GameState = state;
}

// A guest's camera request over the straight road: a 500 ms request glides
// the field of view and the height with the camera through the editor's
// frames and leaves the view smoothing as it was; the height is measured
// down from the new eye; a follow flag that differs switches the option at
// once (no timed move); a field of view that is not a number is ignored.
TEST(FreeViewCameraRequest, JumpsOrGlidesToTheGuestsCamera)
{
    PathWorld scene;
    ASSERT_NO_FATAL_FAILURE(LoadStraightRoad(scene));
    ViewRecord view{};
    ViewRecord *previous = CurrentView;
    CurrentView = &view;
    view.eye = Metres(-40.0f, 3.0f, 2.0f);
    const float height = EditorHeight;
    const float fov = EditorFov;
    const float soft = EditorSoft;
    const uint32_t flags = ScreenFlags;
    const int hud = HudShown;
    const uint32_t clock = GameClock;
    EditorHeight = 2.0f;
    EditorFov = 60.0f;
    EditorSoft = 0.3f;
    GameClock = 1000;
    ScreenFlags &= ~(ScreenFlagFollowCar | ScreenFlagHideInterface);
    MenuPage parent{};
    auto *page = static_cast<LayoutEditorScreen *>(CreateLayoutEditorScreen(&parent));
    InitMenuPage(page, &parent, RunLayoutEditor, LayoutEditorKey, LayoutEditorMouse, nullptr, 1);

    InSimCameraRequest request{};
    request.position[0] = Metres(-30.0f, 0, 0).x;
    request.position[1] = Metres(1.0f, 0, 0).x;
    request.position[2] = Metres(5.0f, 0, 0).x;
    request.heading = 1000;
    request.pitch = 2000;
    request.roll = 49152;      // -16384: a quarter turn to the right
    request.fov = 90.0f;
    request.time = 500;
    request.flags = InSimCameraHighMode;
    request.pending = 1;
    InSimPendingCamera = request;
    FrameElapsed = 0;
    ASSERT_EQ(page->Run(page), page);
    EXPECT_EQ(InSimPendingCamera.pending, 0);
    EXPECT_EQ(FreeViewMode, 1);
    EXPECT_EQ(view.heading, 1000);
    EXPECT_NEAR(page->roll, -1.5708f, 1e-4f);
    EXPECT_EQ(EditorFov, 90.0f);
    EXPECT_NEAR(EditorHeight, 5.0f, 0.01f);
    EXPECT_EQ(EditorSoft, 0.3f);
    EXPECT_EQ(LayoutEditorFovInUse(page), 60.0f);

    // Half-way the camera, the field of view and the height are between.
    FrameElapsed = 250;
    GameClock += 250;
    AdvanceCameraMotion(0.25f);
    ASSERT_EQ(page->Run(page), page);
    EXPECT_GT(LayoutEditorFovInUse(page), 61.0f);
    EXPECT_LT(LayoutEditorFovInUse(page), 89.0f);
    EXPECT_GT(LayoutEditorHeightInUse(page), 2.1f);
    EXPECT_LT(LayoutEditorHeightInUse(page), 4.9f);
    EXPECT_GT(view.eye.x, Metres(-39.5f, 0, 0).x);
    EXPECT_LT(view.eye.x, Metres(-30.5f, 0, 0).x);
    // At the end the eye stands at the request, the move is over (the
    // session's tick writes the glide to the view again).
    GameClock += 250;
    AdvanceCameraMotion(0.25f);
    ASSERT_EQ(page->Run(page), page);
    LayoutEditorTickCamera();
    EXPECT_EQ(LayoutEditorFovInUse(page), 90.0f);
    EXPECT_NEAR(LayoutEditorHeightInUse(page), 5.0f, 0.01f);
    EXPECT_NEAR(view.eye.x / 65536.0f, -30.0f, 0.01f);
    EXPECT_NEAR(view.eye.z / 65536.0f, 5.0f, 0.01f);
    EXPECT_EQ(EditorSoft, 0.3f);

    // Not a number, or infinite: the field of view stays; the rest acts.
    for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        request.fov = bad;
        request.time = 0;
        request.heading = 3000;
        LayoutEditorCameraRequest(page, request);
        EXPECT_EQ(EditorFov, 90.0f);
        EXPECT_EQ(view.heading, 3000);
        EXPECT_TRUE(std::isfinite(LayoutEditorFovInUse(page)));
    }
    // Higher up, the height comes from the first band down with a surface;
    // with none under the eye it stays.
    request.fov = 70.0f;
    request.position[2] = Metres(30.0f, 0, 0).x;
    LayoutEditorCameraRequest(page, request);
    EXPECT_NEAR(EditorHeight, 30.0f, 0.01f);
    request.position[0] = Metres(200.0f, 0, 0).x;
    LayoutEditorCameraRequest(page, request);
    EXPECT_NEAR(EditorHeight, 30.0f, 0.01f);

    // The follow flag differs: the option switches and no timed move runs.
    request.flags = InSimCameraFollowCar;
    request.time = 800;
    page->inSimMoveEnd = 0;
    LayoutEditorCameraRequest(page, request);
    EXPECT_NE(ScreenFlags & ScreenFlagFollowCar, 0u);
    EXPECT_EQ(page->inSimMoveEnd, 0u);
    EXPECT_EQ(FreeViewMode, 0);

    ClosePage(page);
    EXPECT_EQ(page->Run(page), nullptr);
    CurrentView = previous;
    EditorHeight = height;
    EditorFov = fov;
    EditorSoft = soft;
    ScreenFlags = flags;
    HudShown = hud;
    GameClock = clock;
    FrameElapsed = 0;
}

class LayoutEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousView = CurrentView;
        view = ViewRecord{};
        view.eye = Metres(0.0f, 0.0f, 20.0f);
        view.pitch = 16384;
        CurrentView = &view;
        SetViewBackFromAngles();
        ScreenWidth = 800;
        ScreenHeight = 600;
        ViewCentreLeft = 0;
        ViewCentreRight = 800;
        EditorViewScale = 2.0f * std::tan(30.0f * EditorTestPi / 180.0f);
        FreeViewMode = 2;
        Pointer(0.0f, 0.0f);
        std::memset(KeyState, 0, sizeof KeyState);
        ShiftHeld = 0;
        ClearMessageLines();
        page = new LayoutEditorScreen();
        page->editRights = 1;
        page->objectKind = EditorKindObjects;
        LayoutEditorPtr = page;
    }
    void TearDown() override
    {
        LayoutEditorPtr = nullptr;
        delete page;
        CurrentView = previousView;
        FreeViewMode = 2;
        std::memset(KeyState, 0, sizeof KeyState);
        ClearMessageLines();
    }
    // The pointer over the ground point (x, y) metres.
    void Pointer(float x, float y)
    {
        const float k = 800.0f / EditorViewScale / 20.0f;
        MouseX = static_cast<int>(std::lround(400.0f - x * k));
        MouseY = static_cast<int>(std::lround(300.0f + y * k));
    }
    // One press of a key: down for one frame, then up for one.
    void Press(int code)
    {
        KeyState[code] = 1;
        LayoutEditorPlaceObject(page);
        KeyState[code] = 0;
        LayoutEditorPlaceObject(page);
    }
    static bool Shown(const char *text)
    {
        for (int i = 0; i < MessageLineCount; ++i) {
            if (std::strstr(MessageLines[i].Text, text) != nullptr) {
                return true;
            }
        }
        return false;
    }
    int LayoutObjects() { return scene.world()->layoutObjectCount; }

    LayoutScene scene;
    ViewRecord view{};
    ViewRecord *previousView = nullptr;
    LayoutEditorScreen *page = nullptr;
};

TEST_F(LayoutEditorTest, AddMoveAndDeleteAnObjectAtThePointer)
{
    Press('O');
    EXPECT_TRUE(Shown("No object type is selected"));
    EXPECT_EQ(LayoutObjects(), 0);

    page->selectedType = 1;
    Pointer(2.0f, 1.0f);
    Press('O');
    ASSERT_EQ(LayoutObjects(), 1);
    EXPECT_EQ(page->selectedObject, scene.world()->objectCount - 1);
    LayoutRecord placed = scene.Objects()[0];
    EXPECT_NEAR(placed.x, 32, 1);
    EXPECT_NEAR(placed.y, 16, 1);
    EXPECT_EQ(placed.duplicator, 1);
    EXPECT_EQ(LayoutLoaded, 2);

    // A held key acts once per press.
    KeyState[int{'O'}] = 1;
    LayoutEditorPlaceObject(page);
    LayoutEditorPlaceObject(page);
    LayoutEditorPlaceObject(page);
    KeyState[int{'O'}] = 0;
    EXPECT_EQ(LayoutObjects(), 2);

    page->selectedObject = scene.world()->objectCount - 2;
    Pointer(-3.0f, -2.0f);
    Press('M');
    ASSERT_EQ(LayoutObjects(), 2);
    EXPECT_NEAR(scene.Objects()[1].x, -48, 1);
    EXPECT_NEAR(scene.Objects()[1].y, -32, 1);
    EXPECT_EQ(page->selectedObject, scene.world()->objectCount - 1);

    Press(VkDelete);
    EXPECT_EQ(LayoutObjects(), 1);
    EXPECT_EQ(page->selectedObject, -1);
    Press(VkDelete);
    EXPECT_TRUE(Shown("No object is selected to delete"));
    Press('M');
    EXPECT_TRUE(Shown("No object is selected to move"));
}

TEST_F(LayoutEditorTest, APointWithoutGroundOrOutOfReachIsRefused)
{
    page->selectedType = 1;
    // Off the fixture's road square: no surface to drop onto.
    Pointer(8.0f, 0.0f);
    Press('O');
    EXPECT_EQ(LayoutObjects(), 0);
    EXPECT_TRUE(Shown("Can't add :"));
    EXPECT_TRUE(Shown("invalid position"));
    // Out of a record's reach: refused before anything is sent.
    ClearMessageLines();
    view.eye = Metres(0.0f, 0.0f, 300.0f);
    view.eye.x = Fix(2047.0f);
    SetViewBackFromAngles();
    MouseX = 0;
    Press('O');
    EXPECT_EQ(LayoutObjects(), 0);
    EXPECT_TRUE(Shown("invalid position"));
}

TEST_F(LayoutEditorTest, RouteObjectsOnceEachWithTheirFlagsAndALapReset)
{
    page->objectKind = EditorKindCones;
    page->checkWidth = 6.0f;
    LayoutScene::CapturePackets();
    Pointer(1.0f, 1.0f);
    Press('S');
    ASSERT_EQ(SentPackets().size(), 2u);
    const std::vector<uint8_t> &add = SentPackets()[0];
    ASSERT_EQ(add.size(), static_cast<size_t>(LayoutEditPacketSize));
    EXPECT_EQ(add[0], MP_LAYOUT_EDIT);
    EXPECT_EQ(add[1], LayoutActionAdd);
    EXPECT_EQ(add[4 + 5], 128);
    EXPECT_EQ(SentPackets()[1], (std::vector<uint8_t>{MP_RACE_RESET_LAPS, 1, 0, 0}));
    EXPECT_EQ(page->selectedType, -1);

    // Applied, the start position is there; a second one is refused.
    SetLayoutServices(LayoutServices{});
    Press('S');
    ASSERT_TRUE(LayoutHasStartPoint());
    SentPackets().clear();
    LayoutScene::CapturePackets();
    Press('S');
    EXPECT_TRUE(Shown("A start position has already been created"));
    EXPECT_TRUE(SentPackets().empty());
    Press('1');
    ASSERT_FALSE(SentPackets().empty());
    EXPECT_EQ(SentPackets()[0][4 + 5], 141);
}

TEST_F(LayoutEditorTest, LimitsOfObjectsAndCircles)
{
    page->selectedType = 1;
    scene.world()->layoutObjectCount = MaxLayoutObjects;
    Press('O');
    EXPECT_TRUE(Shown("Can't add more objects"));
    scene.world()->layoutObjectCount = 0;
    const int own = scene.world()->objectCount;
    scene.world()->objectCount = MaxWorldObjects;
    ClearMessageLines();
    Press('O');
    EXPECT_TRUE(Shown("Can't add more objects"));
    scene.world()->objectCount = own;

    page->objectKind = EditorKindCircles;
    page->selectedType = 0;
    LayoutCircles.count = MaxLayoutCircles;
    Press('O');
    EXPECT_TRUE(Shown("Can't add more circles"));
    LayoutCircles.count = 0;
}

TEST_F(LayoutEditorTest, CirclesSelectMoveAndRenumber)
{
    page->objectKind = EditorKindCircles;
    page->selectedType = 1;
    page->checkWidth = 2.0f;
    Pointer(0.0f, 0.0f);
    Press('O');
    // Circles may not overlap.
    Pointer(1.5f, 0.0f);
    Press('O');
    EXPECT_EQ(LayoutCircles.count, 1);
    Pointer(4.0f, 0.0f);
    Press('O');
    ASSERT_EQ(LayoutCircles.count, 2);
    EXPECT_EQ(LayoutCircles.records[0].heading, 0);
    EXPECT_EQ(LayoutCircles.records[1].heading, 1);
    EXPECT_EQ(page->selectedObject, 1);

    // Selecting a checker takes its width and mode; a click on it again
    // clears the selection.
    page->selectedType = 0;
    page->checkWidth = 6.0f;
    LayoutEditorSelectCircle(page, 0, 0);
    EXPECT_EQ(page->selectedObject, 0);
    EXPECT_EQ(page->selectedType, 1);
    EXPECT_EQ(page->checkWidth, 2.0f);
    LayoutEditorSelectCircle(page, 0, 0);
    EXPECT_EQ(page->selectedObject, -1);

    // Moved with M, the checker keeps its index.
    LayoutEditorSelectCircle(page, 0, 0);
    Pointer(-2.0f, -2.0f);
    Press('M');
    ASSERT_EQ(LayoutCircles.count, 2);
    EXPECT_EQ(LayoutCircles.records[1].heading, 0);
    EXPECT_NEAR(LayoutCircles.records[1].x, -32, 1);
    EXPECT_EQ(page->selectedObject, 1);

    // The index entry: outside 0..n-1 refused, unchanged does nothing.
    LayoutScene::CapturePackets();
    EXPECT_EQ(LayoutEditorEditRouteIndex(page, 2), 0);
    EXPECT_EQ(LayoutEditorEditRouteIndex(page, -1), 0);
    EXPECT_EQ(LayoutEditorEditRouteIndex(page, 0), 0);
    EXPECT_TRUE(SentPackets().empty());
    EXPECT_EQ(LayoutEditorEditRouteIndex(page, 1), 1);
    ASSERT_EQ(SentPackets().size(), 2u);
    EXPECT_EQ(SentPackets()[0][1], LayoutActionRemove);
    EXPECT_EQ(SentPackets()[1][1], LayoutActionAdd);
    EXPECT_EQ(SentPackets()[1][4 + 7], 1);

    // A restricted area gives the mode, style and heading back.
    SetLayoutServices(LayoutServices{});
    page->selectedType = 0;
    page->marshallStyle = 3;
    page->heading = EditorTestPi / 2;
    page->checkWidth = 4.0f;
    Pointer(-8.0f, 8.0f);
    Press('O');
    const int area = LayoutCircles.count - 1;
    page->marshallStyle = 0;
    page->heading = 0.0f;
    page->selectedType = 1;
    page->selectedObject = -1;
    LayoutEditorSelectCircle(page, 0, area);
    EXPECT_EQ(page->selectedType, 0);
    EXPECT_EQ(page->marshallStyle, 3u);
    EXPECT_NEAR(page->heading, EditorTestPi / 2, 1e-5f);
    EXPECT_EQ(page->checkWidth, 4.0f);
}

TEST_F(LayoutEditorTest, LapsStepWithinTheirRangeAndMarkTheLayoutChanged)
{
    RaceObject *race = CreateRaceObject();
    LayoutScene::CapturePackets();
    race->raceLength = 1;
    LayoutEditorStepLaps(page, 0, 0);
    race->raceLength = 190;
    LayoutEditorStepLaps(page, 0, 1);
    EXPECT_TRUE(SentPackets().empty());
    EXPECT_NE(LayoutLoaded, 2);
    race->raceLength = 5;
    LayoutEditorStepLaps(page, 0, 0);
    LayoutEditorStepLaps(page, 0, 1);
    ASSERT_EQ(SentPackets().size(), 2u);
    EXPECT_EQ(SentPackets()[0], (std::vector<uint8_t>{MP_RACE_RESET_LAPS, 4, 0, 0}));
    EXPECT_EQ(SentPackets()[1], (std::vector<uint8_t>{MP_RACE_RESET_LAPS, 6, 0, 0}));
    EXPECT_EQ(LayoutLoaded, 2);
    DeleteRaceObject();
}

TEST_F(LayoutEditorTest, SaveAndLoadKeepEveryRecordAndLoadingLeavesTheFileBytes)
{
    const int savedState = GameState;
    GameState = 2;
    page->selectedType = 0;
    Pointer(1.0f, 2.0f);
    Press('O');
    page->selectedType = 1;
    page->heading = 1.0f;
    Pointer(-2.0f, 3.0f);
    Press('O');
    page->objectKind = EditorKindCircles;
    page->selectedType = 0;
    page->marshallStyle = 1;
    Press('O');
    const std::vector<LayoutRecord> before = scene.Objects();
    const LayoutRecord circle = LayoutCircles.records[0];
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(LayoutLoaded, 2);

    char name[64];
    std::snprintf(name, sizeof name, "%s", "XX_kept");
    char path[256];
    MakeLayoutPath(path, sizeof path, name);
    std::string file = path;
    for (char &c : file) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    LayoutEditorSaveAnswer(page, name, 0);
    EXPECT_EQ(LayoutLoaded, 1);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file;
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();

    LayoutEditorClearAllConfirmed(page, 0, 0);
    EXPECT_EQ(LayoutObjects(), 0);
    EXPECT_EQ(LayoutCircles.count, 0);
    EXPECT_EQ(page->selectedObject, -1);

    LayoutEditorLoadAnswer(page, name, 0);
    while (LayoutRecordsToSend != 0) {
        SendLayoutChunk();
    }
    const std::vector<LayoutRecord> after = scene.Objects();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_TRUE(SameRecord(after[i], before[i])) << i;
    }
    ASSERT_EQ(LayoutCircles.count, 1);
    EXPECT_TRUE(SameRecord(LayoutCircles.records[0], circle));
    std::ifstream again(file, std::ios::binary);
    const std::vector<char> still{std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()};
    EXPECT_EQ(still, bytes);

    // From the entry screen neither answer acts.
    GameState = 1;
    ClearMessageLines();
    LayoutEditorLoadAnswer(page, name, 0);
    EXPECT_TRUE(Shown("Can't load layout from entry screen"));
    LayoutEditorSaveAnswer(page, name, 0);
    EXPECT_TRUE(Shown("Can't save layout from entry screen"));
    GameState = savedState;
}

TEST_F(LayoutEditorTest, ExitAsksAboutUnsavedChangesAndWaitsForALoad)
{
    MenuPage parent{};
    InitMenuPage(page, &parent, RunLayoutEditor, LayoutEditorKey, LayoutEditorMouse, nullptr, 1);
    LayoutRecordsToSend = 3;
    LayoutEditorRequestExit(page);
    EXPECT_TRUE(Shown("Can't exit while loading"));
    EXPECT_TRUE(page->Active);
    LayoutRecordsToSend = 0;

    LayoutLoaded = 2;
    LayoutEditorRequestExit(page);
    EXPECT_TRUE(page->Active);
    ASSERT_NE(page->Child, nullptr);
    page->Child = nullptr;

    // Without edit rights it closes at once.
    page->editRights = 0;
    LayoutEditorRequestExit(page);
    EXPECT_FALSE(page->Active);
}

TEST_F(LayoutEditorTest, ClosingRestoresTheSessionsViewState)
{
    MenuPage parent{};
    const int hud = HudShown;
    HudShown = 1;
    ScreenFlags &= ~0x8u;
    MenuPage *made = CreateLayoutEditorScreen(&parent);
    LayoutEditorScreen *editor = static_cast<LayoutEditorScreen *>(made);
    EXPECT_EQ(FreeViewMode, 0);
    EXPECT_EQ(HudShown, 0);
    EXPECT_EQ(editor->objectKind, static_cast<uint32_t>(EditorKindCones));
    EXPECT_EQ(CurrentView->pitch, 2185);
    // Tab: mode 1 with its own height and pitch, and back.
    LayoutEditorKey(editor, VkTab);
    EXPECT_EQ(FreeViewMode, 1);
    EXPECT_EQ(EditorHeight, 30.0f);
    EXPECT_EQ(CurrentView->pitch, 15474);
    LayoutEditorKey(editor, VkTab);
    EXPECT_EQ(FreeViewMode, 0);
    EXPECT_EQ(CurrentView->pitch, 2185);
    ClosePage(editor);
    EXPECT_EQ(editor->Run(editor), nullptr);
    EXPECT_EQ(FreeViewMode, 2);
    EXPECT_EQ(HudShown, 1);
    EXPECT_EQ(LayoutEditorPtr, nullptr);
    HudShown = hud;
    LayoutEditorPtr = page;
}

// Edit rights as the free view opens: never through "Hot lapping"; offline
// always, online only with the own connection's admin rights (the host's
// own connection, or a guest that gave the admin password).
TEST_F(LayoutEditorTest, EditRightsNeedOfflineOrAdminRightsAndNoHotLapping)
{
    struct Case {
        const char *what;
        int hotLapping;
        int online;
        int own;
        uint8_t admin;
        uint32_t rights;
    };
    const Case cases[] = {
        {"offline", 0, 0, 0, 0, 1},
        {"offline through hot lapping", 1, 0, 0, 0, 0},
        {"online host", 0, 1, 0, 1, 1},
        {"online guest with admin rights", 0, 1, 3, 1, 1},
        {"online guest without", 0, 1, 3, 0, 0},
        {"online admin through hot lapping", 1, 1, 3, 1, 0},
    };
    const int hud = HudShown;
    const int hotLapping = HotLappingFlag;
    const int online = OnlineFlag;
    const int own = OwnConnIndex;
    const uint8_t admin[2] = {ConnTable[0].admin, ConnTable[3].admin};
    MenuPage parent{};
    for (const Case &c : cases) {
        HotLappingFlag = c.hotLapping;
        OnlineFlag = c.online;
        OwnConnIndex = c.own;
        ConnTable[0].admin = 1;
        ConnTable[3].admin = c.own == 3 ? c.admin : 0;
        LayoutEditorScreen *editor = static_cast<LayoutEditorScreen *>(CreateLayoutEditorScreen(&parent));
        EXPECT_EQ(editor->editRights, c.rights) << c.what;
        ClosePage(editor);
        EXPECT_EQ(editor->Run(editor), nullptr) << c.what;
    }
    HudShown = hud;
    HotLappingFlag = hotLapping;
    OnlineFlag = online;
    OwnConnIndex = own;
    ConnTable[0].admin = admin[0];
    ConnTable[3].admin = admin[1];
    LayoutEditorPtr = page;
}

// A world without a path gives the followers no place: the first frame
// closes the view and gives the session back its view state.
TEST_F(LayoutEditorTest, AFollowerWithoutAPathClosesTheViewOnItsFirstFrame)
{
    MenuPage parent{};
    const int hud = HudShown;
    HudShown = 1;
    ScreenFlags &= ~0x8u;
    MenuPage *made = CreateLayoutEditorScreen(&parent);
    EXPECT_EQ(FreeViewMode, 0);
    EXPECT_EQ(made->Run(made), nullptr);
    EXPECT_EQ(FreeViewMode, 2);
    EXPECT_EQ(HudShown, 1);
    EXPECT_EQ(FreeViewVisibilityPlane, nullptr);
    EXPECT_EQ(LayoutEditorPtr, nullptr);
    HudShown = hud;
    LayoutEditorPtr = page;
}

// Online as the host with a vote waiting and layout changes unsaved (or
// still being sent), the free view cancels the votes at most once per
// second of game clock; a guest, or a saved layout, sends nothing.
TEST_F(LayoutEditorTest, TheHostCancelsVotesWhileTheLayoutIsUnsaved)
{
    MenuPage parent{};
    InitMenuPage(page, &parent, RunLayoutEditor, LayoutEditorKey, LayoutEditorMouse, nullptr, 1);
    const int online = OnlineFlag;
    const int own = OwnConnIndex;
    const uint32_t clock = GameClock;
    const SessionInputServices links = SessionInput;
    SessionInput.voteWaiting = [] { return 1; };
    OnlineFlag = 1;
    FrameElapsed = 0;
    // Vote cancels stored in the own connection's ring by the frames from
    // game clock 1000 to 3400 in steps of 100 ms.
    auto cancels = [this](int conn, int loaded, int sending) {
        OwnConnIndex = conn;
        FlushGameBatch(0);   // what earlier tests left in the batch
        Conn &ring = ConnTable[conn];
        ring.ringRead = ring.ringWrite = 0;
        ring.framesStored = SessionFrameCount;
        LayoutLoaded = loaded;
        LayoutRecordsToSend = sending;
        page->lastVoteCancel = 0;
        for (GameClock = 1000; GameClock < 3500; GameClock += 100) {
            EXPECT_EQ(page->Run(page), page);
        }
        LayoutRecordsToSend = 0;
        int count = 0;
        for (uint32_t at = 0; at < ring.ringWrite; at += 1u + ring.ring[at]) {
            count += ring.ring[at] == 5 && ring.ring[at + 1] == 4 && ring.ring[at + 2] == 17 &&
                     ring.ring[at + 3] == 8 && ring.ring[at + 4] == 0 && ring.ring[at + 5] == 0;
        }
        return count;
    };
    EXPECT_EQ(cancels(0, 2, 0), 3);
    EXPECT_EQ(cancels(0, 1, 40), 3);
    EXPECT_EQ(cancels(0, 1, 0), 0);
    EXPECT_EQ(cancels(1, 2, 0), 0);
    OnlineFlag = online;
    OwnConnIndex = own;
    GameClock = clock;
    SessionInput = links;
    LayoutLoaded = 0;
}

TEST_F(LayoutEditorTest, KeysWithoutAMeaningBeepAndOthersGoToTheParent)
{
    static int parentKeys = 0;
    MenuPage parent{};
    parent.Key = [](MenuPage *, int) { ++parentKeys; };
    InitMenuPage(page, &parent, RunLayoutEditor, LayoutEditorKey, LayoutEditorMouse, nullptr, 1);
    parentKeys = 0;
    for (int code : std::vector<int>{'H', 'N', 268, 269, 'P'}) {
        LayoutEditorKey(page, code);
    }
    EXPECT_EQ(parentKeys, 5);
    // Shift with P, and the edit keys, are not passed on.
    ShiftHeld = 1;
    LayoutEditorKey(page, 'P');
    LayoutEditorKey(page, 'B');
    EXPECT_EQ(parentKeys, 6);
    ShiftHeld = 0;
    for (int code : std::vector<int>{'B', 'M', 'S', 'E', 'W', '4', VkDelete}) {
        LayoutEditorKey(page, code);
    }
    EXPECT_EQ(parentKeys, 6);
    // F is the finish line in edit mode, else the parent's.
    ScreenFlags |= 0x20u;
    LayoutEditorKey(page, 'F');
    EXPECT_EQ(parentKeys, 6);
    ScreenFlags &= ~0x20u;
    LayoutEditorKey(page, 'F');
    EXPECT_EQ(parentKeys, 7);
    // C clears the selection; Shift+Space steps the kind.
    page->selectedObject = 4;
    LayoutEditorKey(page, 'C');
    EXPECT_EQ(page->selectedObject, -1);
    ShiftHeld = 1;
    LayoutEditorKey(page, VkSpace);
    ShiftHeld = 0;
    EXPECT_EQ(page->objectKind, static_cast<uint32_t>(EditorKindCircles));

    // While the replay seeks only Esc and X act, and they end the seek
    // (the editor stays open).
    GameSession session;
    GameSessionPtr = &session;
    const uint32_t flags = ScreenFlags;
    SeekActive = 1;
    for (int code : std::vector<int>{'H', 'V', VkSpace, 'C'}) {
        LayoutEditorKey(page, code);
    }
    EXPECT_EQ(parentKeys, 7);
    EXPECT_EQ(FreeViewMode, 2);
    EXPECT_EQ(ScreenFlags, flags);
    for (int code : {VkEscape, static_cast<int>('X')}) {
        SeekActive = 1;
        LayoutEditorKey(page, code);
        EXPECT_EQ(SeekActive, 0u) << code;
        EXPECT_EQ(page->Active, 1u) << code;
    }
    GameSessionPtr = nullptr;
}

}  // namespace
