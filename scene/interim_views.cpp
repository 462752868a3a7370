/*
 * Builds the eye and view matrix for the viewed car and draws one picture of the driving view.
 * SetupCockpitView writes the shared CurrentView and ViewMatrix, and in the mirror also the view
 * window. DrawDrivingViewSegments sets the window for the main picture, draws the sky and hands
 * over to DrawSceneShadows. There the alpha list is emptied, DrawSlotCars draws the cars and
 * queues their transparent parts, and the world is drawn last.
 */
#include "scene/interim_views.h"

#include <cmath>

#include "core/fixed_math.h"
#include "core/settings.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/view.h"
#include "scene/car_draw.h"
#include "scene/car_labels.h"
#include "scene/sky.h"
#include "vehicle/car_object.h"
#include "world/scene_fog.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace {

constexpr float CockpitEyeHeight = 1.1f;   // metres above the car along its up axis
// The mirror's picture: a 512 x 256 band from row 128 of its 512 x 512
// target, about 53 degrees wide.
constexpr int MirrorTargetSide = 512;
constexpr int MirrorBandTop = 128;
constexpr int MirrorBandHeight = 256;
// Twice the tangent of half the angle: 2 atan(1.0 / 2) is about 53.1 degrees.
constexpr float MirrorViewScale = 1.0f;

// To 16.16 fixed point, rounded to nearest: 1.1 becomes 72090. Values must stay within about
// +/-32768 to fit.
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
    // In the mirror the eye turns half a turn about the car's up axis.
    const float sign = mirror ? -1.0f : 1.0f;
    // Right and forward change sign together, which keeps the basis a rotation; turning only one
    // would make it a reflection.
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
    // The position is minus the rotated eye, so that the eye itself lands on the origin. The
    // matrix rows must be filled before this.
    FixVector moved;
    TransformFixVector(m, view.eye, moved);
    ViewMatrix.position = {-moved.x, -moved.y, -moved.z};
    if (mirror) {
        // The mirror's band of its render target.
        SetViewWindow(0, MirrorBandTop, MirrorTargetSide, MirrorBandTop + MirrorBandHeight, 0.0f, 0.0f, MirrorViewScale,
                      1.0f);
    }
}

void DrawDrivingViewSegments(GameSession *session)
{
    float scale = session != nullptr ? session->viewScale : 0.0f;
    // Written as a negation so that a NaN also falls back to the default.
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

void DrawSceneShadows(int mirror, float)
{
    // Emptied before the early return, so no nodes of an earlier picture stay behind when there is
    // no world to draw.
    ClearAlphaList();
    World *world = CurrentWorld;
    if (world == nullptr || world->loadState != 0) {
        return;
    }
    const int fog = SwitchSceneFogOn(world);
    // The cars go before the world, whose drawing ends with the transparent passes queued here.
    DrawSlotCars(GameSessionPtr, mirror);
    world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
    if (fog) {
        SwitchSceneFogOff();
    }
}

void DrawSlotCars(GameSession *session, int mirror)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    CarObject *viewed = session != nullptr ? session->viewedCar : nullptr;
    ViewedCarSpeed = viewed != nullptr && (ViewMode == 3 || ViewMode == 4) ? viewed->speed : 0.0f;
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        PlayerSlot &slot = race->slots[i];
        CarObject *car = slot.car;
        if (car == nullptr) {
            continue;
        }
        const int inside = car == viewed && ViewMode == 3;
        if (inside && mirror) {
            continue;
        }
        int32_t distance = 0;
        car->Draw(inside ? 2 : 3, &distance, 0, 0);
        if (inside) {
            AlphaPassCar = car;
        } else {
            if (NamesMode && car != viewed) {
                DrawCarNameLabels(&slot, mirror);
            }
            // A negative alphaLevel and no name text mean there is nothing to queue.
            if (car->alphaLevel >= 0 || car->nameTextState[0] != 0) {
                NewAlphaCarNode(car, distance);
            }
        }
    }
}

void DrawCarTransparentPassOf(CarObject *car)
{
    if (car != nullptr) {
        car->DrawTransparentPass(1);
    }
}
