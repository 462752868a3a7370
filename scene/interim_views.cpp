#include "scene/interim_views.h"

#include <cmath>

#include "core/fixed_math.h"
#include "race/game_session.h"
#include "render/view.h"
#include "scene/sky.h"
#include "vehicle/car_object.h"
#include "world/scene_fog.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

constexpr float CockpitEyeHeight = 1.1f;   // metres above the car along its up axis

int32_t ToFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

}  // namespace

void SetupCockpitView(GameSession *session, int mirror)
{
    if (session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    const CarObject &car = *session->viewedCar;
    const float *o = car.orientation;   // rows first: column k is the car's axis k
    const float sign = mirror ? -1.0f : 1.0f;
    const float right[3] = {sign * o[0], sign * o[3], sign * o[6]};
    const float forward[3] = {sign * o[1], sign * o[4], sign * o[7]};
    const float up[3] = {o[2], o[5], o[8]};

    ViewRecord &view = *CurrentView;
    view.eye.x = car.position.x + ToFix(up[0] * CockpitEyeHeight);
    view.eye.y = car.position.y + ToFix(up[1] * CockpitEyeHeight);
    view.eye.z = car.position.z + ToFix(up[2] * CockpitEyeHeight);
    view.back = {ToFix(-forward[0]), ToFix(-forward[1]), ToFix(-forward[2])};

    FixMatrix &m = ViewMatrix.matrix;
    for (int i = 0; i < 3; ++i) {
        m.m[i] = ToFix(right[i]);
        m.m[3 + i] = ToFix(up[i]);
        m.m[6 + i] = ToFix(forward[i]);
    }
    FixVector moved;
    TransformFixVector(m, view.eye, moved);
    ViewMatrix.position = {-moved.x, -moved.y, -moved.z};
}

void DrawDrivingViewSegments(GameSession *session)
{
    float scale = session != nullptr ? session->viewScale : 0.0f;
    if (!(scale > 0.0f)) {
        scale = DefaultDrivingViewScale;
    }
    SetViewWindowFromSettings(scale);
    // The dome and horizon band first, around the eye, under everything else.
    if (SkyDrawFlag) {
        DrawSkyModel();
    }
    DrawSceneShadows(0, std::atan(scale * 0.5f));
}

void DrawSceneShadows(int, float)
{
    ClearAlphaList();
    World *world = CurrentWorld;
    if (world == nullptr || world->loadState != 0) {
        return;
    }
    const int fog = SwitchSceneFogOn(world);
    world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
    if (fog) {
        SwitchSceneFogOff();
    }
}
