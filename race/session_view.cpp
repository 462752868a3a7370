// The session's view, key and pointer entries. The views, the camera
// selection and the session keys are their own work; until it lands these
// are the least bodies the frame calls: the cockpit view is set up in the
// cockpit and custom modes, the pointer stays shown and the keys do
// nothing.

#include <cmath>

#include "core/main_window.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "render/view.h"
#include "vehicle/car_object.h"

int SessionKey(GameSession &, int)
{
    return 0;
}

void SessionMouse(GameSession &, const MouseEvent &) {}

void SessionFovKeys(GameSession &, float) {}

void TrackCameraStep(GameSession &session)
{
    if (SessionLinks.trackCameraView != nullptr) {
        SessionLinks.trackCameraView(&session);
    }
}

void UpdateCamera(GameSession &session, float)
{
    if (ViewMode == 3 || ViewMode == 4) {
        if (SessionLinks.setupCockpitView != nullptr) {
            SessionLinks.setupCockpitView(&session, 0);
        }
        return;
    }
    // The other views follow the car from 6 m behind and 2.5 m above,
    // looking at a point 1 m above it; the frame builds the view matrix.
    const CarObject *car = session.viewedCar;
    if (car == nullptr) {
        return;
    }
    const float *o = car->orientation;
    float forward[2] = {o[1], o[4]};
    const float flat = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    if (flat > 1e-6f) {
        forward[0] /= flat;
        forward[1] /= flat;
    } else {
        forward[0] = 0.0f;
        forward[1] = 1.0f;
    }
    ViewRecord &view = *CurrentView;
    view.eye.x = car->position.x - static_cast<int32_t>(std::lround(6.0f * 65536.0f * forward[0]));
    view.eye.y = car->position.y - static_cast<int32_t>(std::lround(6.0f * 65536.0f * forward[1]));
    view.eye.z = car->position.z + static_cast<int32_t>(2.5f * 65536.0f);
    const float back[3] = {static_cast<float>(view.eye.x - car->position.x) / 65536.0f,
                           static_cast<float>(view.eye.y - car->position.y) / 65536.0f,
                           static_cast<float>(view.eye.z - car->position.z) / 65536.0f - 1.0f};
    const float length = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    view.back.x = static_cast<int32_t>(std::lround(back[0] / length * 65536.0f));
    view.back.y = static_cast<int32_t>(std::lround(back[1] / length * 65536.0f));
    view.back.z = static_cast<int32_t>(std::lround(back[2] / length * 65536.0f));
}

void GameSession::UpdateCursor(int)
{
    // The pointer is shown; a cursor the session hid comes back.
    pointerHidden = 0;
    if (PointerHiddenFlag) {
        PointerHiddenFlag = 0;
        if (SessionLinks.showCursor != nullptr) {
            SessionLinks.showCursor(1);
        }
    }
}

int IsDashboardShown()
{
    if (GameSessionPtr == nullptr || SessionLinks.instrumentsOption == nullptr) {
        return 0;
    }
    if (ViewMode == 3 || ViewMode == 4) {
        return SessionLinks.instrumentsOption(static_cast<int>(ViewMode)) & 1;
    }
    return 0;
}

int SessionShiftHeld()
{
    return KeyState[VkShift] != 0 ? 1 : 0;
}
