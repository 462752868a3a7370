// The view's small questions the frame and the drawers ask: whether the
// viewed car's instruments are shown, and whether Shift is held.

#include "core/main_window.h"
#include "platform/keys.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/session_frame.h"
#include "race/session_links.h"
#include "render/view.h"
#include "vehicle/car_object.h"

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
    // The window sets ShiftHeld; the key table holds Shift when a page or a
    // test pressed it there.
    return ShiftHeld != 0 || KeyState[VkShift] != 0 ? 1 : 0;
}
