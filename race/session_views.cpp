// The session's views: the mode, the viewed car, the custom-view values,
// the look angle, the field-of-view keys, and where the chase, overhead and
// track cameras stand. Nothing here touches the simulation: the camera and
// the look angle only move view values.

#include "race/session_views.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/controls.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_controls.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_links.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "world/camera_object.h"
#include "world/map_squares.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/zone_object.h"

// The services start as null, and a missing one means that its step is skipped or a default is
// used.
SessionInputServices SessionInput = {};

namespace {

constexpr float ViewsPi = 3.14159265358979f;
constexpr float ViewsHalfPi = ViewsPi * 0.5f;
constexpr float ViewsDegrees = ViewsPi / 180.0f;

int ViewsForceCockpit()
{
    // Bit 0x100 of the host's rules limits which views a driver may use of their own car;
    // IsViewForbidden says which.
    return (HostRuleFlags & 0x100u) != 0 ? 1 : 0;
}

void ViewsCentreMessage(const char *text)
{
    if (SessionInput.centreMessage != nullptr) {
        SessionInput.centreMessage(text, 4000);
    }
}

// The index among the world's camera objects of the n-th one, or -1.
int ViewsCameraObjectIndex(const World &world, int n)
{
    // Turns a camera number into an index among the world's objects: with a tree, a camera, an
    // empty place and a camera, number 1 gives index 3.
    int seen = 0;
    for (int i = 0; i < world.objectCount; ++i) {
        if (world.objects[i] != nullptr && world.objects[i]->GetType() == ObjectCamera) {
            if (seen == n) {
                return i;
            }
            ++seen;
        }
    }
    return -1;
}

// The camera number (counting camera objects) nearest the point, or -1.
int ViewsNearestTrackCamera(const World &world, const FixVector &point)
{
    // The result counts cameras and is not an object index; ViewsCameraObjectIndex converts it.
    // Height is ignored, and of two cameras equally near the first one stays.
    int best = -1;
    double bestDistance = 0.0;
    int seen = 0;
    for (int i = 0; i < world.objectCount; ++i) {
        const WorldObject *object = world.objects[i];
        if (object == nullptr || object->GetType() != ObjectCamera) {
            continue;
        }
        const CameraObject &camera = *static_cast<const CameraObject *>(object);
        // Computed in double, because differences of 16.16 values and their squares would overflow
        // 32-bit integers.
        const double dx = static_cast<double>(camera.positionX) - point.x;
        const double dy = static_cast<double>(camera.positionY) - point.y;
        const double distance = dx * dx + dy * dy;
        if (best < 0 || distance < bestDistance) {
            best = seen;
            bestDistance = distance;
        }
        ++seen;
    }
    return best;
}

// back = the unit vector from target to eye.
void ViewsLookAt(ViewRecord &view, const FixVector &target)
{
    const float v[3] = {FixToMetres(view.eye.x - target.x), FixToMetres(view.eye.y - target.y),
                        FixToMetres(view.eye.z - target.z)};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // With the eye on the target there is no direction, so the old one stays. The negated test
    // also stops a NaN. An eye 3 m to the side and 4 m above is 5 m away and gives (0.6, 0, 0.8).
    if (!(length > 1e-4f)) {
        return;
    }
    view.back = {MetresToFix(v[0] / length), MetresToFix(v[1] / length), MetresToFix(v[2] / length)};
}

// The car's follow point (16.16): its smoothed position, or the car's own
// position before the smoothing ran.
FixVector ViewsFollowPoint(const CarObject &car)
{
    const MotionProfile *p = car.smoothPosition;
    // Three exact zeros are taken to mean that no smoothing has run yet.
    if (p[0].value == 0.0f && p[1].value == 0.0f && p[2].value == 0.0f) {
        return car.position;
    }
    return {MetresToFix(p[0].value), MetresToFix(p[1].value), MetresToFix(p[2].value)};
}

// The chase and overhead cameras (and mode 2 without a camera).
void ViewsPlaceChaseCamera(const CarObject &car, int mode)
{
    ViewRecord &view = *CurrentView;
    FixVector target = ViewsFollowPoint(car);
    // The camera aims at a point FvHeight metres above the follow point, and the eye's height is
    // measured from there too.
    target.z += MetresToFix(FvHeight);
    float line[2];
    // Either the car's heading decides where the camera stands, or the eye's last place does. In
    // the second case the camera is pulled along behind the target and swings round gradually as
    // the car turns.
    if (mode == 0 && FvDir) {
        // The car's own backward direction.
        line[0] = -car.orientation[1];
        line[1] = -car.orientation[4];
    } else {
        line[0] = FixToMetres(view.eye.x - target.x);
        line[1] = FixToMetres(view.eye.y - target.y);
    }
    float flat = std::sqrt(line[0] * line[0] + line[1] * line[1]);
    const float rise = FixToMetres(view.eye.z - target.z);
    if (flat < 1e-3f) {
        // No line yet (the eye on the target): behind the car.
        line[0] = -car.orientation[1];
        line[1] = -car.orientation[4];
        flat = std::sqrt(line[0] * line[0] + line[1] * line[1]);
        // A car that points straight up or down has no level direction. The eye then stays where
        // it is, as dividing by this length would give useless values.
        if (!(flat > 1e-6f)) {
            return;
        }
    } else if (!(mode == 0 && FvDir) && flat <= std::fabs(rise) / 16.0f) {
        // An eye almost straight above the target keeps its place.
        ViewsLookAt(view, target);
        return;
    }
    line[0] /= flat;
    line[1] /= flat;
    // The distance is measured on the level and is not shortened by the pitch: FvDist 10 and
    // FvPitch 30 put the eye 10 m back and 5 m up, about 11.2 m from the target.
    const float d = mode == 1 ? OverheadDistance : FvDist;
    const float h = mode == 1 ? OverheadHeight : d * std::sin(FvPitch * ViewsDegrees);
    view.eye.x = target.x + MetresToFix(line[0] * d);
    view.eye.y = target.y + MetresToFix(line[1] * d);
    view.eye.z = target.z + MetresToFix(h);
    // Must follow the move of the eye, because the direction is taken from its new place.
    ViewsLookAt(view, target);
}

// Mode 2: the camera zone's camera, a track camera, or the chase camera.
void ViewsPlaceTrackCamera(GameSession &session, const CarObject &car)
{
    ViewRecord &view = *CurrentView;
    const World *world = CurrentWorld;
    const FixVector target = ViewsFollowPoint(car);
    // Without a world there are no zones and no cameras to choose from.
    if (world == nullptr) {
        ViewsPlaceChaseCamera(car, 0);
        return;
    }
    // The zone is chosen by the car's own position, while the camera aims at the smoothed follow
    // point, so the picture does not shake with the car.
    ZoneObject *zone = world->FindCameraZone(car.position.x, car.position.y);
    if (zone != nullptr) {
        const FixVector at = {zone->cameraPosition[0], zone->cameraPosition[1], zone->cameraPosition[2]};
        // Widened to 64 bits, because the difference of two 32-bit coordinates can overflow.
        const int64_t dx = int64_t(at.x) - target.x;
        const int64_t dy = int64_t(at.y) - target.y;
        const int64_t dz = int64_t(at.z) - target.z;
        // 256 is 1/256 m in 16.16. A zone camera that close to the target on all three axes gives
        // no direction to look in, so the choice goes on to the track cameras.
        if (std::llabs(dx) > 256 || std::llabs(dy) > 256 || std::llabs(dz) > 256) {
            session.cameraObject = zone;
            view.eye = at;
            ViewsLookAt(view, target);
            return;
        }
    }
    int camera = -1;
    const int32_t position[3] = {car.position.x, car.position.y, car.position.z};
    // A triangle that holds the car names its camera directly. With no triangles, or the car
    // outside them, the nearest camera is used.
    if (world->cameraTriangleCount > 0) {
        camera = world->FindCameraTriangle(position);
    }
    if (camera < 0) {
        camera = ViewsNearestTrackCamera(*world, target);
    }
    // The camera number must belong to an object that exists in this world. If it does not,
    // tvCamera is -1 and the chase camera is used.
    const int index = camera >= 0 ? ViewsCameraObjectIndex(*world, camera) : -1;
    session.tvCamera = index >= 0 ? camera : -1;
    float zoom = 1.0f;
    if (index >= 0 && AimTvCamera(*world, target, index, view, zoom)) {
        session.tvZoom = zoom;
        return;
    }
    // tvCamera can still be set when the aiming has failed, and TrackCameraStep would then scale
    // the view by the zoom of an earlier camera.
    session.tvZoom = 1.0f;
    ViewsPlaceChaseCamera(car, 0);
}

void ViewsSetFieldOfViewText(float display)
{
    char text[64];
    std::snprintf(text, sizeof(text), Tx(Text_3g_fov_temp), display);
    ViewsCentreMessage(text);
}

}  // namespace

// --- Modes and the viewed car ---

int IsViewForbidden(int mode)
{
    // The rule takes away views 0 and 4 and leaves 1, 2 and 3. It says nothing about the car:
    // callers apply it when the viewed car is the driven one.
    return ViewsForceCockpit() && (mode == 0 || mode == 4) ? 1 : 0;
}

// Switches the view and brings what depends on it back to a known start. It does not ask whether
// the view is forbidden; SelectView, CycleViewMode and SetViewCar do that before they call it.
void SetViewMode(GameSession &session, int mode)
{
    if (mode < 0 || mode > 4) {
        return;
    }
    // Choosing view 3 or 4 again while it is already on keeps the custom view's values. A change
    // of view, or one of the views below 3, clears them.
    if (static_cast<uint32_t>(mode) != ViewMode || mode < 3) {
        ResetCustomView();
    }
    ViewMode = static_cast<uint32_t>(mode);
    session.tvZoomLevel = 1.0f;
    session.tvPan = 0.0f;
    // The pan's profile starts level: at 1.0 it would tilt the view by a
    // radian.
    session.tvZoomMotion.Init(1.0f, 0.0f);
    session.tvPanMotion.Init(0.0f, 0.0f);
    CurrentView->roll = 0;
    // This call and the next read ViewMode, so they have to come after it is set.
    ResetViewCamera(session);
    UpdateDrivenCarView(session);
    if (GraphicsEnabled && SessionInput.refreshTextures != nullptr) {
        SessionInput.refreshTextures();
    }
}

void ClearCarCameraOption()
{
    if (SessionLinks.clearCarCameraOption != nullptr) {
        SessionLinks.clearCarCameraOption();
    }
}

void SetViewCar(GameSession &session, CarObject *car)
{
    // The option of the car viewed before is dropped first, before the new car's camera is set up.
    ClearCarCameraOption();
    session.viewedCar = car;
    // A view that is allowed on another car may be forbidden on the driver's own. Moving to that
    // car then falls back to view 3, and SetViewMode does the resets that the lines below do
    // otherwise.
    if (car != nullptr && car == session.drivenCar && IsViewForbidden(static_cast<int>(ViewMode))) {
        SetViewMode(session, 3);
        return;
    }
    ResetViewCamera(session);
    UpdateDrivenCarView(session);
}

CarObject *GetViewCar()
{
    return GameSessionPtr != nullptr ? GameSessionPtr->viewedCar : nullptr;
}

void SelectView(int mode)
{
    if (mode < 0 || mode > 4 || GameSessionPtr == nullptr) {
        return;
    }
    GameSession &session = *GameSessionPtr;
    // A forbidden choice becomes view 3 instead of being ignored.
    if (session.viewedCar != nullptr && session.viewedCar == session.drivenCar && IsViewForbidden(mode)) {
        mode = 3;
    }
    SetViewMode(session, mode);
}

int DefaultView()
{
    // The host's rule goes before the player's own setting, because view 4 is one of the forbidden
    // ones.
    if (ViewsForceCockpit()) {
        return 3;
    }
    if (SessionInput.customViewDefault != nullptr && SessionInput.customViewDefault()) {
        return 4;
    }
    return 3;
}

void SelectDefaultView()
{
    if (GameSessionPtr != nullptr) {
        SetViewMode(*GameSessionPtr, DefaultView());
    }
}

void ViewCarOfPlayer(uint8_t playerId)
{
    const RaceObject *race = RaceObjectPtr;
    // A dedicated host or a program without graphics has no view to move.
    if (GameSessionPtr == nullptr || race == nullptr || DedicatedMode != DedicatedNone || !GraphicsEnabled) {
        return;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        // The search goes on past a matching slot without a car. If none has one, the view stays
        // as it is.
        if (race->slots[i].info.playerId == playerId && race->slots[i].car != nullptr) {
            SetViewCar(*GameSessionPtr, race->slots[i].car);
            return;
        }
    }
}

void SetViewCarIfAny(CarObject *car)
{
    if (GameSessionPtr != nullptr && RaceObjectPtr != nullptr && car != nullptr) {
        SetViewCar(*GameSessionPtr, car);
    }
}

// Builds a list of the cars, each once, and steps through it from the viewed car. The running
// order comes first, so the buttons move between neighbours in the race.
void GameSession::PickViewCar(int backwards)
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr || race->slotCount == 0) {
        viewedCar = nullptr;
        return;
    }
    CarObject *list[MaxRaceSlots];
    int count = 0;
    bool listed[MaxRaceSlots] = {};
    // In this kind of race the running order is not used and the cars are taken by slot number.
    if (RaceKind != 2) {
        for (int i = 0; i < race->orderCount; ++i) {
            const int slot = race->runningOrder[i];
            // An entry of the order is used when its slot is in range, has a car and is not listed
            // yet. The listed test keeps the count within MaxRaceSlots even if the order repeats a
            // slot.
            if (slot < race->slotCount && !listed[slot] && race->slots[slot].car != nullptr) {
                listed[slot] = true;
                list[count++] = race->slots[slot].car;
            }
        }
    }
    // Adds the cars that the running order does not hold, so they can be viewed too.
    for (int slot = 0; slot < race->slotCount; ++slot) {
        if (!listed[slot] && race->slots[slot].car != nullptr) {
            listed[slot] = true;
            list[count++] = race->slots[slot].car;
        }
    }
    if (count == 0) {
        viewedCar = nullptr;
        return;
    }
    // The first car is the choice when the viewed car is null or no longer in the race.
    int choice = 0;
    for (int i = 0; i < count; ++i) {
        if (list[i] == viewedCar) {
            // Adding count before taking 1 away keeps the remainder from going negative: with 4
            // cars, back from 0 is (0 + 3) % 4 = 3, and on from 3 is 0.
            choice = backwards ? (i + count - 1) % count : (i + 1) % count;
            break;
        }
    }
    SetViewCar(*this, list[choice]);
}

void CycleViewMode(GameSession &session, int backwards)
{
    int mode = static_cast<int>(ViewMode);
    if (!backwards) {
        mode = (mode + 1) % 5;
    } else {
        mode = mode == 0 ? 4 : mode - 1;
    }
    if (session.viewedCar != nullptr && session.viewedCar == session.drivenCar && IsViewForbidden(mode)) {
        // The forbidden views 4 and 0 are neighbours in the cycle, so one jump passes both.
        // Forwards from 3 leads to 1 and backwards from 1 leads to 3, which leaves the cycle 1, 2,
        // 3.
        mode = backwards ? 3 : 1;
    }
    SetViewMode(session, mode);
}

void ResetViewCamera(GameSession &session)
{
    CarObject *car = session.viewedCar;
    if (car == nullptr) {
        return;
    }
    if (SessionInput.copyCameraState != nullptr) {
        SessionInput.copyCameraState(car);
    }
    // Puts the eye one metre behind the car along its own axis. The chase camera takes its
    // direction from the eye's last place, so without this it would start from wherever the view
    // before had left it.
    if (ViewMode == 0) {
        ViewRecord &view = *CurrentView;
        view.eye.x = car->position.x - MetresToFix(car->orientation[1]);
        view.eye.y = car->position.y - MetresToFix(car->orientation[4]);
        view.eye.z = car->position.z - MetresToFix(car->orientation[7]);
    }
    if (SessionInput.applyViewGeometry != nullptr) {
        SessionInput.applyViewGeometry();
    }
}

void UpdateDrivenCarView(GameSession &session)
{
    if (session.drivenCar == nullptr) {
        return;
    }
    // 255 stands for a driven car that is not the one viewed.
    const uint8_t view = session.drivenCar == session.viewedCar ? static_cast<uint8_t>(ViewMode) : 255;
    // The step restarts on a change alone, so calling this again with the same view does not
    // disturb it.
    if (view != session.drivenCarView) {
        session.drivenCarView = view;
        session.drivenCarViewStep = -6;
    }
}

// --- The custom view ---

void GetCustomView(float out[6])
{
    const GameSession *session = GameSessionPtr;
    for (int i = 0; i < 6; ++i) {
        // Outside views 3 and 4 the caller gets six zeros, whatever the session holds.
        out[i] = session != nullptr && (ViewMode == 3 || ViewMode == 4) ? session->customView[i] : 0.0f;
    }
}

void SetCustomView(float x, float y, float z, float heading, float pitch, float roll, float blendTime)
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr || (ViewMode != 3 && ViewMode != 4)) {
        return;
    }
    // All seven values are checked before one is stored, so a bad number leaves the former view
    // whole. The clamps below would let a NaN through.
    const float values[7] = {x, y, z, heading, pitch, roll, blendTime};
    for (float v : values) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    session->customViewSet = 1;
    session->customView[0] = x;
    session->customView[1] = y;
    session->customView[2] = z;
    // Angles are in radians. The heading may turn half a circle either way, pitch and roll a
    // quarter: a heading of 4.0 is held at about 3.14.
    session->customView[3] = std::clamp(heading, -ViewsPi, ViewsPi);
    session->customView[4] = std::clamp(pitch, -ViewsHalfPi, ViewsHalfPi);
    session->customView[5] = std::clamp(roll, -ViewsHalfPi, ViewsHalfPi);
    for (int i = 0; i < 6; ++i) {
        // The motion runs to the limited value, not to the one passed in. A blend time of zero or
        // less jumps there at once.
        if (blendTime > 0.0f) {
            session->customViewMotion[i].SetTarget(session->customView[i], 0.0f, blendTime);
        } else {
            session->customViewMotion[i].Init(session->customView[i], 0.0f);
        }
    }
}

void ApplyCustomView()
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr || (ViewMode != 3 && ViewMode != 4)) {
        return;
    }
    // Sets the motions on their final values and so ends a blend that is still running.
    for (int i = 0; i < 6; ++i) {
        session->customViewMotion[i].Init(session->customView[i], 0.0f);
    }
}

// Has no test of the view mode, unlike its neighbours, because SetViewMode calls it while ViewMode
// still holds the old view.
void ResetCustomView()
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr) {
        return;
    }
    session->customViewSet = 0;
    for (float &v : session->customView) {
        v = 0.0f;
    }
    for (MotionProfile &m : session->customViewMotion) {
        m.Init(0.0f, 0.0f);
    }
}

int IsCustomViewSet()
{
    const GameSession *session = GameSessionPtr;
    return session != nullptr && (ViewMode == 3 || ViewMode == 4) ? static_cast<int>(session->customViewSet) : 0;
}

// --- Field of view ---

int SetFieldOfView(float *fov, float value, float minimum, float maximum, float display)
{
    if (fov == nullptr || !std::isfinite(value)) {
        return 0;
    }
    const float held = std::clamp(value, minimum, maximum);
    const int hit = held != value ? 1 : 0;
    *fov = held;
    (void)display;
    // Shows the value after the limits, so the message agrees with the view.
    ViewsSetFieldOfViewText(held);
    if (SessionInput.applyViewGeometry != nullptr) {
        SessionInput.applyViewGeometry();
    }
    return hit;
}

// While a key is held the field of view moves faster and faster; on release it settles on a whole
// number. fovRate carries the speed, its sign and the fact that a movement is still to be
// finished.
void SessionFovKeys(GameSession &session, float dt)
{
    float minimum = 0.0f;
    float maximum = 0.0f;
    float *fov = SessionInput.fieldOfView != nullptr ? SessionInput.fieldOfView(&minimum, &maximum) : nullptr;
    if (fov == nullptr) {
        return;
    }
    const int keys = static_cast<int>(session.controlsEnabled);
    // Both keys together cancel out and count as a release.
    const int k = IsControlDown(FunctionZoomOut, keys) - IsControlDown(FunctionZoomIn, keys);
    if (k == 0) {
        // Rounds in the direction of the movement: 62.3 becomes 63 when it was growing and 62 when
        // it was shrinking. Setting the rate to 0 afterwards makes this happen once for each
        // movement.
        if (session.fovRate != 0) {
            float whole = std::floor(*fov);
            if (session.fovRate > 0 && whole != *fov) {
                whole += 1.0f;
            }
            SetFieldOfView(fov, whole, minimum, maximum, whole);
            session.fovRate = 0;
            // The custom view is marked as changed when the movement ends, not on the steps in
            // between.
            if (ViewMode == 4 && SessionInput.markCustomViewChanged != nullptr) {
                SessionInput.markCustomViewChanged();
            }
        }
        return;
    }
    // The rate grows by the milliseconds the key is held, up to 500. At that limit the change is
    // 500 * 0.06 = 30 units a second.
    const int wallMs = static_cast<int>(dt * 1000.0f + 0.5f);
    session.fovRate = std::clamp(k * wallMs + session.fovRate, -500, 500);
    const float next = *fov + static_cast<float>(session.fovRate) * dt * 0.06f;
    if (SetFieldOfView(fov, next, minimum, maximum, next)) {
        // At a limit the speed is dropped, so the opposite key works at once instead of first
        // using up the old speed.
        session.fovRate = 0;
    }
}

// --- Look angle ---

void SmoothLookAngle(GameSession &session, float dt)
{
    (void)dt;
    // One call moves the look angle on by a fixed 0.01 s, however long the frame was, so the speed
    // on screen depends on how often it is called.
    const float step = 0.01f;
    const float look = ButtonLook * ViewsDegrees;
    const CarObject *car = session.viewedCar;
    const bool steerLinked = LookModeSetting == 1 && session.lookDirection == 0;
    switch (session.lookDirection) {
    case 0:
        if (LookModeSetting == 1) {
            session.lookTarget = car != nullptr ? SteerLookAmount * car->steerAngle : 0.0f;
        } else {
            const float head = SessionInput.viewHeadAngle != nullptr
                                   ? SessionInput.viewHeadAngle(static_cast<int>(ViewMode))
                                   : 0.0f;
            session.lookTarget = -head;
        }
        break;
    case 1:
        // Turns twice the button angle to the side already looked to, so that going on from a side
        // look does not swing across the front. With ButtonLook at 90 and a target to the negative
        // side this is -180 degrees.
        session.lookTarget = session.lookTarget < 0.0f ? -2.0f * look : 2.0f * look;
        break;
    case 2:
        session.lookTarget = look;
        break;
    case 3:
        session.lookTarget = -look;
        break;
    default:
        session.lookTarget = 0.0f;
        break;
    }
    // The direction of the last call must be 0 as well. On the first call after a look button is
    // released this is false, so an instant look also returns at once before the smooth steering
    // look goes on.
    const bool plainSteer = steerLinked && session.prevLookDirection == 0;
    if (InstantLook && !plainSteer) {
        session.lookAngle = session.lookTarget;
        session.lookRate = 0.0f;
    } else {
        // A damped spring: the rate is changed first and the angle then moves with the new rate.
        // From rest with a target of 1, the first call gives a rate of 5 and an angle of 0.05. The
        // damping of 40 is a little below the critical value of about 44.7, so the angle
        // overshoots slightly.
        session.lookRate += ((session.lookTarget - session.lookAngle) * 500.0f - session.lookRate * 40.0f) * step;
        session.lookAngle += session.lookRate * step;
    }
    // Stored last, because the test above needs the direction of the call before.
    session.prevLookDirection = session.lookDirection;
}

// --- The camera of the frame ---

void UpdateCamera(GameSession &session, float)
{
    // Cleared first, so TrackCameraStep does not use a camera that an earlier call had chosen when
    // this one takes another path.
    session.tvCamera = -1;
    session.cameraObject = nullptr;
    CarObject *car = session.viewedCar;
    ViewRecord &view = *CurrentView;
    // Without a car the view becomes the track view, aimed at the first start position. A world
    // without start positions leaves the aim at the zero point.
    if (car == nullptr) {
        const World *world = CurrentWorld;
        ViewMode = 2;
        if (world == nullptr) {
            return;
        }
        int32_t start[3] = {};
        float heading = 0.0f;
        if (NumStartPositions(world) > 0) {
            GetStartPosition(world, start, heading, 0, 0, 0, nullptr);
        }
        const int32_t ground = ProbeSolidBelow(start[0], start[1], start[2], 1);
        // A ground height of 0 counts as nothing found, and the start position's own height is
        // used. 65536 is one metre in 16.16, so the aim is above the ground.
        const FixVector target = {start[0], start[1], (ground != 0 ? ground : start[2]) + 65536};
        view.eye = target;
        const int camera = ViewsNearestTrackCamera(*world, target);
        const int index = camera >= 0 ? ViewsCameraObjectIndex(*world, camera) : -1;
        session.tvCamera = index >= 0 ? camera : -1;
        float zoom = 1.0f;
        if (index >= 0 && AimTvCamera(*world, target, index, view, zoom)) {
            session.tvZoom = zoom;
        }
        return;
    }
    // These two views leave the whole camera to the cockpit service; without it the view keeps its
    // last values.
    if (ViewMode == 3 || ViewMode == 4) {
        if (SessionLinks.setupCockpitView != nullptr) {
            SessionLinks.setupCockpitView(&session, 0);
        }
        return;
    }
    if (ViewMode == 2) {
        ViewsPlaceTrackCamera(session, *car);
        return;
    }
    ViewsPlaceChaseCamera(*car, static_cast<int>(ViewMode));
}

// Applies the player's pan and zoom on top of the camera that UpdateCamera chose, so it relies on
// tvCamera, tvZoom and cameraObject from that call.
void TrackCameraStep(GameSession &session)
{
    if (SessionLinks.trackCameraView != nullptr) {
        SessionLinks.trackCameraView(&session);
    }
    const float dt = static_cast<float>(GameClockStep) * 0.001f;
    // A track camera brings its own zoom. A zone camera, or no fixed camera at all, uses 2.
    float base = 2.0f;
    if (session.tvCamera >= 0) {
        base = session.tvZoom;
    } else if (session.cameraObject != nullptr) {
        base = 2.0f;
    }
    // The keys move the targets while Ctrl is held. The motions further down advance without it
    // too, so a movement that has begun runs to its end.
    if (CtrlHeld) {
        const int left = FreeViewMoveLeft;
        const int right = FreeViewMoveRight;
        const int up = FreeViewMoveUp;
        const int down = FreeViewMoveDown;
        const float blend = CameraDelay;
        // Both keys together bring the pan back to level, and both zoom keys below bring the zoom
        // back to 1.
        if (left && right) {
            session.tvPan = 0.0f;
        } else if (left || right) {
            // A held key turns a quarter circle a second, limited to a quarter circle either way.
            session.tvPan = std::clamp(session.tvPan + (right ? 1.0f : -1.0f) * ViewsHalfPi * dt, -ViewsHalfPi,
                                       ViewsHalfPi);
        }
        if (up && down) {
            session.tvZoomLevel = 1.0f;
        } else if (up || down) {
            // The level changes by 1 a second, so it takes two seconds from one end, 1, to the
            // other, 3.
            session.tvZoomLevel = std::clamp(session.tvZoomLevel + (up ? -dt : dt), 1.0f, 3.0f);
        }
        session.tvPanMotion.SetTarget(session.tvPan, 0.0f, blend);
        // The motion holds the reciprocal of the level: level 2 leads to a factor of 0.5, which
        // multiplies the camera's own zoom below.
        session.tvZoomMotion.SetTarget(1.0f / session.tvZoomLevel, 0.0f, blend);
    }
    session.tvZoomMotion.Advance(dt);
    session.tvPanMotion.Advance(dt);
    SetViewScale(session.tvZoomMotion.value * base);
    // 10430 is about 65536 divided by a full turn in radians, so a quarter turn gives 16383. The
    // step through a signed integer makes negative angles wrap as 16-bit angles should: minus a
    // quarter turn becomes 49153.
    CurrentView->roll = static_cast<uint16_t>(static_cast<int32_t>(session.tvPanMotion.value * 10430.0f));
}

// --- Layout editor and events ---

void OpenLayoutEditor()
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr || DedicatedMode != DedicatedNone || !GraphicsEnabled || session->isIntro ||
        TopDisplayMode() != DisplayModeOwnScene) {
        return;
    }
    if (SessionInput.startFreeView != nullptr) {
        // Views 0 to 2 hand over the viewed car, views 3 and 4 hand over null.
        SessionInput.startFreeView(ViewMode <= 2 ? session->viewedCar : nullptr);
    }
    // Set before the editor opens, so code that the opening runs already finds the free view on.
    session->freeView = 1;
    if (SessionInput.openLayoutEditor != nullptr) {
        SessionInput.openLayoutEditor(session->owner);
    }
}

void LeaveFreeView()
{
    const GameSession *session = GameSessionPtr;
    // Asks the editor to close and does not change freeView itself.
    if (session != nullptr && session->freeView && SessionInput.closeLayoutEditor != nullptr) {
        SessionInput.closeLayoutEditor();
    }
}

void NotifyViewedCarEvent(const CarObject *car, int kind)
{
    // Events of other cars make no sound here. Kind 3 plays sound 4, and the other kinds play
    // sound 3.
    if (car != nullptr && car == GetViewCar()) {
        RaceSound(kind == 3 ? 4 : 3);
    }
}
