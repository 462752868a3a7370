#include "scene/cockpit_view.h"

#include <cmath>

#include "core/colour.h"
#include "core/controls.h"
#include "core/fixed_math.h"
#include "core/float_matrix.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/track_ir.h"
#include "race/game_session.h"
#include "race/player_controls.h"
#include "render/view.h"
#include "scene/custom_views.h"
#include "ui/message_lines.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"

CockpitViewState CockpitView = {};

namespace {

constexpr float CockpitPi = 3.14159265f;
constexpr float StandardGravity = 9.81f;
// The mirror's band of its 512 x 512 render target.
constexpr int CockpitMirrorSide = 512;
constexpr int CockpitMirrorTop = 128;
constexpr int CockpitMirrorBottom = 384;
// The custom eye counts as inside the car this far within its sides and ends.
constexpr float CockpitInsideMargin = 0.2f;

float CockpitClamp(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

int32_t CockpitFix(float v)
{
    return static_cast<int32_t>(std::lround(v * 65536.0f));
}

// The car's front and rear limits (car y, metres): its wheels' outer edges.
void CarLengthLimits(const CarObject &car, float *front, float *rear)
{
    *front = 0.0f;
    *rear = 0.0f;
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        const CarWheel &w = car.wheels[i];
        *front = std::fmax(*front, w.position[1] + w.radius);
        *rear = std::fmin(*rear, w.position[1] - w.radius);
    }
}

struct CockpitLook {
    float heading;   // radians, positive to the left
    float pitch;     // radians, positive up
    float roll;
};

// The head tracker's look (look function 0 while it runs): 1 when its data
// was fresh and set the look and the eye offsets, 0 otherwise.
int TrackerLook(GameSession &session, CockpitLook &look)
{
    TrackIRData data{};
    if (GetTrackIRData(&data) != 0) {
        if (!CockpitView.trackerFailed) {
            PrintMessage("TrackIR : could not get data", &MessageColours[ColourSalmon]);
            CockpitView.trackerFailed = 1;
        }
        UnloadTrackIRClient();
        TrackIRState = 2;
        return -1;
    }
    if (data.frame == CockpitView.trackerFrame) {
        if (CockpitView.trackerStale < TrackerStaleFrames) {
            ++CockpitView.trackerStale;
        }
    } else {
        CockpitView.trackerFrame = data.frame;
        CockpitView.trackerStale = 0;
    }
    if (CockpitView.trackerStale >= TrackerStaleFrames) {
        return 0;
    }
    // Degrees as half turns; a head turned right turns the view right, up
    // turns it up.
    look.heading = CockpitClamp(session.lookAngle / CockpitPi - data.yaw / 180.0f, -1.0f, 1.0f) * CockpitPi;
    look.pitch = CockpitClamp(data.pitch / 180.0f, -0.133f, 0.5f) * CockpitPi;
    look.roll = CockpitClamp(-data.roll / 180.0f, -0.5f, 0.5f) * CockpitPi;
    // Car axes: x right, y forward, z up; the tracker's z points back.
    session.customView[0] = data.x;
    session.customView[1] = -data.z;
    session.customView[2] = data.y;
    return 1;
}

// The look of the control axes (look function 0 without the tracker).
void AxisLook(const GameSession &session, CockpitLook &look)
{
    if (AxisBindingTable[AxisLookHeading].axis == AxisNone) {
        return;
    }
    const bool pitchOrRoll =
        AxisBindingTable[AxisLookPitch].axis != AxisNone || AxisBindingTable[AxisLookRoll].axis != AxisNone;
    if (!pitchOrRoll) {
        if (std::fabs(ControlInputs.lookHeading) > 0.001f) {
            look.heading =
                CockpitClamp(session.lookAngle / CockpitPi - ControlInputs.lookHeading, -1.0f, 1.0f) * CockpitPi;
        }
    } else {
        look.heading = -(ControlInputs.lookHeading * CockpitPi);
        look.pitch = ControlInputs.lookPitch * CockpitPi * -0.5f;
        look.roll = ControlInputs.lookRoll * CockpitPi * -0.5f;
    }
}

// Heading, pitch and roll of the frame (steps 4).
CockpitLook LookAngles(GameSession &session, float dt)
{
    CockpitLook look{session.lookAngle, session.cockpitPitch, 0.0f};
    if (session.customViewSet == 1) {
        for (MotionProfile &p : session.customViewMotion) {
            p.Advance(dt);
        }
        look.heading = session.customViewMotion[3].value;
        look.pitch = session.customViewMotion[4].value;
        look.roll = session.customViewMotion[5].value;
        if (ViewMode == 4) {
            for (int i = 0; i < 3; ++i) {
                session.customView[i] = session.customViewMotion[i].value;
            }
        }
        return look;
    }
    const uint32_t function = ViewMode == 4 ? CarViews.lookFunction : static_cast<uint32_t>(SteerLook);
    const bool hidden = session.pointerHidden != 0;
    switch (function) {
    case 0: {
        int tracked = -1;
        if (TrackIRState == 0) {
            tracked = TrackerLook(session, look);
        }
        if (tracked < 0) {
            AxisLook(session, look);
        }
        break;
    }
    case 2:
    case 3:
        if (hidden) {
            const float turn =
                ApplyResponseCurve(CockpitClamp(-SteerLookAmount * MouseFracX, -1.0f, 1.0f), SteerLookReduce);
            look.heading = CockpitClamp(session.lookAngle / CockpitPi + turn, -1.0f, 1.0f) * CockpitPi;
            if (function == 3) {
                look.pitch = ApplyResponseCurve(CockpitClamp(-MouseFracY * SteerLookAmount, -1.0f, 1.0f),
                                                SteerLookReduce) *
                             CockpitPi * 0.125f;
            }
        }
        break;
    default:
        break;
    }
    return look;
}

}  // namespace

float CockpitShiftWeight(float heading)
{
    return 1.0f - std::fabs(heading) / CockpitPi;
}

void SetupCockpitView(GameSession *session, int mirror)
{
    // The custom-view motion advances by the game clock's time since the
    // last set-up outside the mirror (the clock the frame runs by).
    float dt = 0.0f;
    if (!mirror) {
        if (CockpitView.clockSeen) {
            dt = static_cast<float>(GameClock - CockpitView.lastClock) * 0.001f;
            dt = CockpitClamp(dt, 0.0f, 0.25f);
        }
        CockpitView.lastClock = GameClock;
        CockpitView.clockSeen = 1;
    }
    SetupCockpitViewTimed(session, mirror, dt);
}

void SetupCockpitViewTimed(GameSession *session, int mirror, float dt)
{
    if (session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    CarObject &car = *session->viewedCar;
    // 1.
    session->customView[0] = 0.0f;
    session->customView[1] = 0.0f;
    session->customView[2] = 0.0f;
    // M: columns are the car's x (right), y (forward) and z (up) axes.
    float m[9];
    for (int i = 0; i < 9; ++i) {
        m[i] = car.orientation[i];
    }
    float view[9];
    const bool back = session->lookDirection == 4 || mirror != 0;
    bool shift = false;
    float ax = 0.0f;
    float ay = 0.0f;
    float az = 0.0f;
    float weight = 1.0f;
    if (back) {
        // 2. Half a turn about the up axis.
        for (int r = 0; r < 3; ++r) {
            m[r * 3 + 0] = -m[r * 3 + 0];
            m[r * 3 + 1] = -m[r * 3 + 1];
        }
        for (int i = 0; i < 9; ++i) {
            view[i] = m[i];
        }
    } else {
        // 3.
        session->cockpitPitch = ViewMode == 4 ? CarViews.customPitch : CarViews.inCarPitch;
        shift = ViewMode == 3 || (ViewMode == 4 && CarViews.accelerationShift == 1);
        if (shift) {
            // The body's accelerations in g along its axes (lateral,
            // forward, vertical).
            float body[3];
            for (int c = 0; c < 3; ++c) {
                body[c] = (m[c] * car.acceleration[0] + m[3 + c] * car.acceleration[1] +
                           m[6 + c] * car.acceleration[2]) /
                          StandardGravity;
            }
            ax = std::atan(body[0]);
            ay = std::atan(body[1]);
            az = std::atan(body[2]);
            if (TiltDpg > 0.001f) {
                float tilt[9];
                // About the car's own x axis: M x T.
                SetFloatRotationXY(tilt, -(CockpitPi / 180.0f * TiltDpg * az), 0.0f);
                MultiplyFloatMatrix(m, tilt, m);
            }
        }
        // 4.
        const CockpitLook look = LookAngles(*session, dt);
        // 5. M x Rz(heading) x Rxy(pitch, roll).
        float turn[9];
        float tilt[9];
        float local[9];
        SetFloatRotationZ(turn, look.heading);
        SetFloatRotationXY(tilt, look.pitch, look.roll);
        MultiplyFloatMatrix(turn, tilt, local);
        MultiplyFloatMatrix(m, local, view);
        // 6.
        weight = CockpitShiftWeight(look.heading);
    }

    // 7. The eye point in car coordinates.
    float e[3] = {0.0f, 0.0f, 0.0f};
    LoadDriverAnimations(&car);
    if (car.animationIndex >= 0) {
        if (DisableAnimView || ViewMode == 4 || car.PoseDriver(e) == 0) {
            e[0] = car.driverEye[0];
            e[1] = car.driverEye[1];
            e[2] = car.driverEye[2];
        }
    }
    // 8.
    if (mirror) {
        e[0] = 0.0f;
        e[1] += MirrorEyeForward;
    } else if (back) {
        e[0] = 0.0f;
    } else if (ViewMode == 4) {
        e[0] = CarViews.customX + session->customView[0];
        e[1] += session->customView[1] + CarViews.customY;
        e[2] += session->customView[2] + CarViews.customZ;
        float front = 0.0f;
        float rear = 0.0f;
        CarLengthLimits(car, &front, &rear);
        CockpitView.inside = std::fabs(e[0]) < car.halfWidth - CockpitInsideMargin &&
                                     e[1] < front - CockpitInsideMargin && e[1] > rear + CockpitInsideMargin
                                 ? 1
                                 : 0;
        CockpitView.drawPass = CarViews.draw == 2 ? (CockpitView.inside ? 4 : 3) : static_cast<int>(CarViews.draw);
    } else {
        e[0] += session->customView[0] + CarViews.inCarX;
        e[1] += session->customView[1] + CarViews.inCarY;
        e[2] += session->customView[2] + CarViews.inCarZ;
    }
    // 9.
    if (shift) {
        e[0] -= Lspg * weight * ax;
        e[1] -= Fspg * weight * ay;
        e[2] -= Vspg * weight * az;
    }
    // 10.
    ViewRecord &record = *CurrentView;
    record.eye.x = car.position.x + CockpitFix(m[0] * e[0] + m[1] * e[1] + m[2] * e[2]);
    record.eye.y = car.position.y + CockpitFix(m[3] * e[0] + m[4] * e[1] + m[5] * e[2]);
    record.eye.z = car.position.z + CockpitFix(m[6] * e[0] + m[7] * e[1] + m[8] * e[2]);
    // View rows: x the oriented car's x axis, y its up axis, z its forward.
    FixMatrix &r = ViewMatrix.matrix;
    for (int c = 0; c < 3; ++c) {
        r.m[c] = CockpitFix(view[c * 3 + 0]);
        r.m[3 + c] = CockpitFix(view[c * 3 + 2]);
        r.m[6 + c] = CockpitFix(view[c * 3 + 1]);
    }
    // Readers of back (the listener, the camera replies) see the cockpit's
    // direction.
    record.back = {-r.m[6], -r.m[7], -r.m[8]};
    FixVector moved;
    TransformFixVector(r, record.eye, moved);
    ViewMatrix.position = {-moved.x, -moved.y, -moved.z};
    // 11.
    if (!mirror) {
        CockpitView.carForward[0] = car.orientation[1];
        CockpitView.carForward[1] = car.orientation[4];
        CockpitView.carForward[2] = car.orientation[7];
    } else {
        SetViewWindow(0, CockpitMirrorTop, CockpitMirrorSide, CockpitMirrorBottom, 0.0f, 0.0f, 1.0f, 1.0f);
    }
}
