#include <gtest/gtest.h>

#include <cmath>

#include "core/fixed_math.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "render/view.h"
#include "scene/interim_views.h"
#include "vehicle/car_object.h"

namespace {

// The cockpit eye of a car standing at (10, 20, 0) m turned by a quarter
// turn (nose along -x): 1.1 m up, the view's x along the car's right, z
// along its nose, and points ahead of the car in front of the eye.
TEST(InterimViews, CockpitEyeFollowsTheCarsAxes)
{
    BuildTrigTables();
    CarObject car;
    car.position = {10 * 65536, 20 * 65536, 0};
    // Columns: right = (0, 1, 0)... nose (y axis) = (-1, 0, 0), up = (0, 0, 1).
    const float o[9] = {0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 9; ++i) {
        car.orientation[i] = o[i];
    }
    GameSession session;
    session.viewedCar = &car;
    SetupCockpitView(&session, 0);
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
        {{0, 20 * 65536, 72090}, {0, 0, 10 * 65536}},                 // 10 m ahead
        {{10 * 65536, 25 * 65536, 72090}, {5 * 65536, 0, 0}},         // 5 m to the right
        {{10 * 65536, 20 * 65536, 72090 + 65536}, {0, 65536, 0}},     // 1 m above
    };
    for (const Case &c : cases) {
        FixVector out;
        ViewMatrix.Apply(c.world, out);
        EXPECT_NEAR(out.x, c.view.x, 2);
        EXPECT_NEAR(out.y, c.view.y, 2);
        EXPECT_NEAR(out.z, c.view.z, 2);
    }
    // The mirror looks back.
    SetupCockpitView(&session, 1);
    EXPECT_EQ(MainView.back.x, -65536);
    session.viewedCar = nullptr;
}

TEST(InterimViews, OverheadEyeStandsTenMetresBackAndSixtyAbove)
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
