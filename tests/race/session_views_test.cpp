// The session's views: the car choice, the custom view, the field-of-view
// keys, the look angle, the pointer, the lesson drive's end and the lap-data
// file entry.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "race/session_pointer.h"
#include "race/session_views.h"
#include "race/player_controls.h"
#include "tests/race/session_input_fixture.h"

namespace {

using SessionViewsTest = SessionInputTest;

constexpr float ViewsTestPi = 3.14159265358979f;

TEST_F(SessionViewsTest, PickViewCarWrapsBothWaysAndSkipsTheOrderInQualifying)
{
    race->AddSlot(Info("no car", KindRemote, 9, 1));
    CarObject *a = Car("a", 1);
    CarObject *b = Car("b", 2);
    CarObject *c = Car("c", 3);
    // Running order: c, a (slot indexes 3 and 1); b follows in slot order.
    race->orderCount = 2;
    race->runningOrder[0] = 3;
    race->runningOrder[1] = 1;
    RaceKind = 1;
    struct Step {
        CarObject *from;
        int backwards;
        CarObject *to;
    };
    const Step steps[] = {{nullptr, 0, c}, {c, 0, a}, {a, 0, b}, {b, 0, c}, {c, 1, b}, {a, 1, c}};
    for (const Step &s : steps) {
        session->viewedCar = s.from;
        session->PickViewCar(s.backwards);
        EXPECT_EQ(session->viewedCar, s.to);
    }
    // Qualifying: slot order only.
    RaceKind = 2;
    session->viewedCar = c;
    session->PickViewCar(0);
    EXPECT_EQ(session->viewedCar, a);
    session->PickViewCar(1);
    EXPECT_EQ(session->viewedCar, c);
    // Slots without cars never appear; without cars nothing is viewed.
    for (int i = 0; i < 8; ++i) {
        session->PickViewCar(i & 1);
        EXPECT_NE(session->viewedCar, nullptr);
    }
    for (int i = 1; i <= 3; ++i) {
        delete race->slots[i].car;
        race->slots[i].car = nullptr;
    }
    session->PickViewCar(0);
    EXPECT_EQ(session->viewedCar, nullptr);
}

TEST_F(SessionViewsTest, CustomViewClampsBlendsAndIgnoresValuesThatAreNotFinite)
{
    ViewMode = 4;
    SetCustomView(0.5f, -1.0f, 0.2f, 4.0f, 2.0f, -3.0f, 0.0f);
    float v[6];
    GetCustomView(v);
    EXPECT_EQ(IsCustomViewSet(), 1);
    EXPECT_FLOAT_EQ(v[3], ViewsTestPi);
    EXPECT_FLOAT_EQ(v[4], ViewsTestPi / 2);
    EXPECT_FLOAT_EQ(v[5], -ViewsTestPi / 2);
    // Blend time 0: the motions are there at once.
    EXPECT_FLOAT_EQ(session->customViewMotion[0].value, 0.5f);
    EXPECT_FLOAT_EQ(session->customViewMotion[3].value, ViewsTestPi);

    // A blend moves over its time.
    SetCustomView(1.5f, -1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(session->customViewMotion[0].value, 0.5f);
    session->customViewMotion[0].Advance(0.5f);
    EXPECT_GT(session->customViewMotion[0].value, 0.6f);
    EXPECT_LT(session->customViewMotion[0].value, 1.4f);
    session->customViewMotion[0].Advance(0.5f);
    EXPECT_FLOAT_EQ(session->customViewMotion[0].value, 1.5f);

    // Any value that is not finite changes nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bad[][7] = {{nan, 0, 0, 0, 0, 0, 0}, {0, 0, 0, inf, 0, 0, 0}, {0, 0, 0, 0, 0, -inf, 0},
                            {0, 0, 0, 0, 0, 0, nan}};
    for (const auto &b : bad) {
        SetCustomView(b[0], b[1], b[2], b[3], b[4], b[5], b[6]);
        GetCustomView(v);
        EXPECT_FLOAT_EQ(v[0], 1.5f);
        EXPECT_FLOAT_EQ(v[3], 0.0f);
        EXPECT_TRUE(std::isfinite(session->customViewMotion[0].value));
    }
    // Outside the cockpit and custom views: zeros, and no change.
    ViewMode = 0;
    SetCustomView(9.0f, 0, 0, 0, 0, 0, 0);
    GetCustomView(v);
    EXPECT_EQ(v[0], 0.0f);
    ViewMode = 4;
    GetCustomView(v);
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    ResetCustomView();
    EXPECT_EQ(IsCustomViewSet(), 0);
}

class SessionFovTest : public SessionInputTest {
protected:
    void SetUp() override
    {
        SessionInputTest::SetUp();
        fov = 90.0f;
        SessionInput.fieldOfView = [](float *minimum, float *maximum) {
            *minimum = 30.0f;
            *maximum = 160.0f;
            return &fov;
        };
        KeyBindingTable[FunctionZoomIn].key = ZoomInKey;
        KeyBindingTable[FunctionZoomOut].key = ZoomOutKey;
        session->controlsEnabled = 1;
    }
    void TearDown() override
    {
        KeyState[ZoomInKey] = KeyState[ZoomOutKey] = 0;
        SessionInputTest::TearDown();
    }
    static constexpr int ZoomInKey = 200;
    static constexpr int ZoomOutKey = 201;
    static inline float fov = 90.0f;
};

TEST_F(SessionFovTest, ZoomingSnapsToAWholeDegreeAndTheRateStaysWithinItsLimits)
{
    KeyState[ZoomOutKey] = 1;
    SessionFovKeys(*session, 0.03f);
    EXPECT_EQ(session->fovRate, 30);
    EXPECT_NEAR(fov, 90.0f + 30 * 0.03f * 0.06f, 1e-4f);
    for (int i = 0; i < 40; ++i) {
        SessionFovKeys(*session, 0.03f);
        EXPECT_LE(session->fovRate, 500);
    }
    EXPECT_EQ(session->fovRate, 500);
    EXPECT_EQ(centre.back().substr(0, 4), "FOV ");
    // Released: up to the next whole degree.
    KeyState[ZoomOutKey] = 0;
    const float before = fov;
    SessionFovKeys(*session, 0.03f);
    EXPECT_EQ(fov, std::floor(before) + 1.0f);
    EXPECT_EQ(session->fovRate, 0);

    // Zooming in to the limit clears the rate.
    KeyState[ZoomInKey] = 1;
    for (int i = 0; i < 400 && fov > 30.0f; ++i) {
        SessionFovKeys(*session, 0.03f);
        EXPECT_GE(session->fovRate, -500);
    }
    EXPECT_EQ(fov, 30.0f);
    EXPECT_EQ(session->fovRate, 0);
    // Released after zooming in: rounded down.
    fov = 47.6f;
    session->fovRate = -40;
    KeyState[ZoomInKey] = 0;
    SessionFovKeys(*session, 0.03f);
    EXPECT_EQ(fov, 47.0f);
}

TEST_F(SessionViewsTest, LookAngleTargetsSnapAndSpring)
{
    const float button = ButtonLook;
    const int instant = InstantLook;
    const uint32_t lookMode = LookModeSetting;
    ButtonLook = 45.0f;
    InstantLook = 1;
    LookModeSetting = 0;
    const float look = 45.0f * ViewsTestPi / 180.0f;
    struct Case {
        uint32_t direction;
        float target;
    };
        // Both look keys: twice the angle, on the side of the previous target.
    const Case cases[] = {{2, look}, {1, 2 * look}, {3, -look}, {1, -2 * look}, {4, 0.0f}, {0, 0.0f}};
    for (const Case &c : cases) {
        session->lookDirection = c.direction;
        SmoothLookAngle(*session, 0.01f);
        EXPECT_FLOAT_EQ(session->lookTarget, c.target) << c.direction;
        EXPECT_FLOAT_EQ(session->lookAngle, c.target) << "snapped";
    }
    // The steering-linked look is never snapped.
    CarObject *car = Car("a", 1);
    car->steerAngle = 0.2f;
    session->viewedCar = car;
    LookModeSetting = 1;
    SteerLookAmount = 1.0f;
    session->lookAngle = 0.0f;
    session->lookDirection = 0;
    session->prevLookDirection = 0;
    SmoothLookAngle(*session, 0.01f);
    EXPECT_FLOAT_EQ(session->lookTarget, 0.2f);
    EXPECT_LT(session->lookAngle, 0.2f);

    // The spring toward a right look: pinned after 10, 20 and 50 ticks,
    // never beyond the target by more than a small overshoot.
    InstantLook = 0;
    LookModeSetting = 0;
    session->lookAngle = 0.0f;
    session->lookRate = 0.0f;
    session->lookDirection = 2;
    float at[51] = {};
    for (int i = 1; i <= 50; ++i) {
        SmoothLookAngle(*session, 0.01f);
        at[i] = session->lookAngle;
        EXPECT_LT(at[i], look * 1.05f);
    }
    EXPECT_NEAR(at[10], 0.58076f, 1e-4f);
    EXPECT_NEAR(at[20], 0.75665f, 1e-4f);
    EXPECT_NEAR(at[50], 0.78535f, 1e-4f);
    ButtonLook = button;
    InstantLook = instant;
    LookModeSetting = lookMode;
}

class SessionPointerTest : public SessionInputTest {
protected:
    void SetUp() override
    {
        SessionInputTest::SetUp();
        savedWidth = ScreenWidth;
        savedHeight = ScreenHeight;
        savedInClient = MouseInClient;
        savedElapsed = FrameElapsed;
        ScreenWidth = 800;
        ScreenHeight = 600;
        MouseInClient = 1;
        FrameElapsed = 100;
        MouseX = 400;
        MouseY = 300;
    }
    void TearDown() override
    {
        ScreenWidth = savedWidth;
        ScreenHeight = savedHeight;
        MouseInClient = savedInClient;
        FrameElapsed = savedElapsed;
        SessionInputTest::TearDown();
    }
    // Frames until the pointer is hidden (-1: still shown after `limit`).
    int FramesShown(int replay, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            session->UpdateCursor(replay);
            if (PointerHiddenFlag) {
                return i;
            }
        }
        return -1;
    }
    int savedWidth = 0, savedHeight = 0, savedInClient = 0, savedElapsed = 0;
};

TEST_F(SessionPointerTest, InAReplayAStillPointerGoesAfterItsTimeAndTheReplayBarKeepsIt)
{
    session->UpdateCursor(1);
    EXPECT_EQ(PointerHiddenFlag, 1u) << "a pointer that never moved";
    MouseX += 5;
    EXPECT_EQ(FramesShown(1, 40), 15) << "1500 ms of 100 ms frames";
    // A move of 2 pixels is not a move.
    MouseX += 2;
    EXPECT_EQ(FramesShown(1, 3), 0);
    // In the lowest 5 % of the screen, over the replay bar, it stays.
    MouseY = 590;
    EXPECT_EQ(FramesShown(1, 40), -1);
    // With nothing shown at all it is hidden.
    HudShown = 2;
    EXPECT_EQ(FramesShown(1, 2), 0);
    HudShown = 1;
    // During a race without a reason to show it, it is hidden; the mouse
    // display flag shows it after a move.
    MouseY = 300;
    EXPECT_EQ(FramesShown(0, 2), 0);
    ShowMouse = 1;
    session->UpdateCursor(0);
    MouseX += 10;
    EXPECT_EQ(FramesShown(0, 40), 15);
    // Leaving the window shows it again. Every hide was matched by a show.
    MouseInClient = 0;
    session->UpdateCursor(0);
    EXPECT_EQ(PointerHiddenFlag, 0u);
    ASSERT_FALSE(cursor.empty());
    for (size_t i = 0; i < cursor.size(); ++i) {
        EXPECT_EQ(cursor[i], i % 2 == 0 ? 0 : 1) << i;
    }
    EXPECT_EQ(cursor.back(), 1);
}

TEST_F(SessionPointerTest, AClickTheItemsDidNotTakeIsTheHudsOrStartsTheReplayBarDrag)
{
    MouseEvent click{};
    click.press = 1;
    HudClick = 0;
    session->pointerHidden = 0;
    SessionMouse(*session, click);
    EXPECT_EQ(HudClick, 1u);
    HudClick = 0;
    static int drags;
    drags = 0;
    SessionInput.beginReplayBarDrag = [](const MouseEvent &) {
        ++drags;
        return 1;
    };
    session->controlsFrozen = 1;
    SessionMouse(*session, click);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(HudClick, 0u);
    // In a replay a click off the bar starts no drag: it is the HUD's (a
    // marker of the map may be picked).
    SessionInput.beginReplayBarDrag = [](const MouseEvent &) {
        ++drags;
        return 0;
    };
    SessionMouse(*session, click);
    EXPECT_EQ(drags, 2);
    EXPECT_EQ(HudClick, 1u);
    HudClick = 0;
    SessionInput.handleItemInput = [](MenuPage *, const MouseEvent &) { return 1; };
    SessionMouse(*session, click);
    EXPECT_EQ(drags, 2);
    EXPECT_EQ(HudClick, 0u);
}

TEST_F(SessionViewsTest, ALessonDriveEndsWithoutAReplayEarlyAndPlaysItLater)
{
    StartCountdown = 6;
    LessonState = 1;
    // 1.5 s after the start signal (600 ticks of countdown).
    session->tickCounter = 750;
    LessonDriveEnd(*session);
    EXPECT_EQ(LessonState, 2u);
    EXPECT_EQ(session->active, 0u);
    EXPECT_EQ(GameState, 1);

    session->active = 1;
    LessonState = 1;
    session->tickCounter = 2000;
    static int opened;
    opened = 0;
    SessionInput.sprRecording = [] { return 1; };
    SessionInput.endSprDefault = [](char *name, int size) {
        std::snprintf(name, static_cast<size_t>(size), "%s", "lesson_drive");
        return 1;
    };
    SessionLinks.sprOpenPlayback = [] {
        ++opened;
        return 0;
    };
    EndLessonDrive();
    EXPECT_EQ(LessonState, 3u);
    EXPECT_EQ(session->active, 1u);
    EXPECT_STREQ(session->tempReplayName, "lesson_drive");
    EXPECT_EQ(opened, 1);
}

TEST_F(SessionViewsTest, NextLapFileEntry)
{
    NameNextLapFile(nullptr, "x");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "no cars in race");
    CarObject *car = Car("a", 1);
    session->viewedCar = car;
    car->rafState = 2;
    NameNextLapFile(nullptr, "x");
    EXPECT_EQ(messages[1], "Already outputting lap data");
    car->rafState = 0;
    NameNextLapFile(nullptr, "hotlap");
    EXPECT_EQ(messages[2], "Next lap data output to file hotlap.raf");
    EXPECT_EQ(car->rafState, 1u);
    EXPECT_STREQ(car->rafName, "hotlap");
    NameNextLapFile(nullptr, "");
    EXPECT_EQ(messages[3], "No data will be output to file");
    EXPECT_EQ(car->rafState, 0u);
}

TEST_F(SessionViewsTest, ReplayBarButtons)
{
    CarObject *a = Car("a", 1);
    CarObject *b = Car("b", 2);
    session->viewedCar = a;
    ViewMode = 0;
    ReplayBarButton(nullptr, 0, 4);
    EXPECT_EQ(ViewMode, 1u);
    ReplayBarButton(nullptr, 2, 4);
    EXPECT_EQ(ViewMode, 0u);
    ReplayBarButton(nullptr, 0, 5);
    EXPECT_EQ(session->viewedCar, b);
    ReplayBarButton(nullptr, 2, 5);
    EXPECT_EQ(session->viewedCar, a);
    ReplayBarButton(nullptr, 0, 1);
    EXPECT_EQ(Paused, 1u);
    ReplayBarButton(nullptr, 0, 3);
    EXPECT_EQ(Paused, 1u);
    Paused = 0;
}

}  // namespace
