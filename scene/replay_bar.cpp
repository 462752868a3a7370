/*
 * Draws the replay bar from interface items and directly drawn rectangles, and turns a mouse drag
 * along its track into a replay seek. Starting a drag reads the tick range and sets a target;
 * while the left button stays down, drawing recomputes that target from the mouse; ending the drag
 * passes it to the session, and cancelling drops it. The functions share the globals below, so the
 * order begin, draw, end matters. ReplayBarTarget is an absolute tick, while the played position
 * and the label count from ReplayBarStart.
 */
#include "scene/replay_bar.h"

#include <cmath>
#include <cstdio>

#include "core/colour.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "platform/graphics_device.h"
#include "render/state_cache.h"
#include "scene/hud.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"

int32_t ReplayBarLength = 0;
int32_t ReplayBarStart = 0;
int32_t ReplayBarTarget = 0;
int ReplayBarDragging = 0;
// The track starts where the four symbol buttons end, each 0.05 wide from the screen edge at -1.
// DrawReplayBar has the button edges as literals, so changing this does not move them.
float ReplayBarLeft = 4.0f * 0.05f - 1.0f;
// Room for the to-the-end button (0.05) and the time label (the remaining 0.15).
float ReplayBarRightGap = 4.0f * 0.05f;
int ReplayBarDrawn = 0;
char ReplayBarLabel[32] = {};
ReplayBarLinkServices ReplayBarLinks = {};

namespace {

constexpr float ReplayBarTop = 0.95f;
constexpr float ReplayBarBottom = 1.0f;

}  // namespace

float ReplayBarRight()
{
    // The position list lowers HudRightLimit to make room for itself. With a list ending at 1.0
    // the limit is 0.775 and the track ends at 0.575, so the hit test, the drag and the drawing
    // have to share this value.
    return HudRightLimit - ReplayBarRightGap;
}

void SetReplayRange()
{
    // Both replay readers keep the replay's first tick and length here.
    ReplayBarLength = ReplayLength;
    ReplayBarStart = ReplayStartTick;
}

void DragTargetFromMouse()
{
    const float left = ReplayBarLeft;
    const float right = ReplayBarRight();
    int64_t t = 0;
    // Without this test a track squeezed to no width would divide by zero; the target is then the
    // first tick.
    if (right > left) {
        const double share = (static_cast<double>(MouseFracX) - left) / (right - left);
        const double ticks = std::round(share * static_cast<double>(ReplayBarLength));
        // Clamped while still a double, so a mouse beyond either end gives the first or last tick.
        // Track -0.8 to 0.8, mouse at 0.0, length 1000: share 0.5, t = 500, and with start 200 the
        // target is 700.
        t = ticks < 0.0 ? 0 : (ticks > ReplayBarLength ? ReplayBarLength : static_cast<int64_t>(ticks));
    }
    ReplayBarTarget = ReplayBarStart + static_cast<int32_t>(t);
}

int BeginReplayBarDrag()
{
    if (ReplayBarDragging || HudShown == 2) {
        return 0;
    }
    if (!(MouseFracY >= ReplayBarTop && MouseFracY <= ReplayBarBottom) ||
        !(MouseFracX >= ReplayBarLeft && MouseFracX <= ReplayBarRight())) {
        return 0;
    }
    SetReplayRange();
    // An empty replay has no tick to seek to.
    if (ReplayBarLength < 1) {
        return 0;
    }
    // Set before the first drawn frame, so a press and release with no draw in between still seeks
    // to the clicked place.
    DragTargetFromMouse();
    ReplayBarDragging = 1;
    return 1;
}

void EndReplayBarDrag()
{
    if (!ReplayBarDragging) {
        return;
    }
    // Tested before the left button, so a right press cancels even while left is still held.
    if (WindowMouseEvent.right != 0) {
        CancelReplayBarDrag();
        return;
    }
    if (WindowMouseEvent.left != 0) {
        return;
    }
    ReplayBarDragging = 0;
    if (GameSessionPtr != nullptr) {
        GameSessionPtr->SeekReplay(ReplayBarTarget, Paused != 0 ? 1 : 0);
    }
}

void CancelReplayBarDrag()
{
    ReplayBarDragging = 0;
}

void DrawReplayBar(MenuPage *owner, ItemCallback callback)
{
    if (RaceObjectPtr == nullptr) {
        return;
    }
    // Key capture keeps the bar visible even when HudShown is 2.
    const int capture = ReplayBarLinks.keyCapture != nullptr && ReplayBarLinks.keyCapture() != 0;
    if (HudShown == 2 && !capture) {
        return;
    }
    const float top = ReplayBarTop;
    const float bottom = ReplayBarBottom;
    const Colour *text = &InterfaceColours.textUnselected;
    // 1..3. The symbol buttons: play (an arrow right) while paused, else
    // pause (two bars); the view (a camera) and the viewed car (a car); back
    // to the start (a bar and an arrow left).
    AddSymbolItem(owner, -1.0f, top, -0.95f, bottom, 1, Paused != 0 ? "\xB7" : "\xAF\xAF", 0, 0, ItemButton, text,
                  callback);
    // While a child page is open the view and car buttons lose their owner and turn to the
    // unavailable colour; the other buttons stay as they are.
    const int childOpen = HudLinks.childPageOpen != nullptr && HudLinks.childPageOpen(owner) != 0;
    MenuPage *viewOwner = childOpen ? nullptr : owner;
    const Colour *viewColour = childOpen ? &InterfaceColours.textUnavailable : text;
    AddSymbolItem(viewOwner, -0.95f, top, -0.9f, bottom, 4, "\xAD", 0, 0, ItemButton, viewColour, callback);
    AddSymbolItem(viewOwner, -0.9f, top, -0.85f, bottom, 5, "\xAE", 0, 0, ItemButton, viewColour, callback);
    AddSymbolItem(owner, -0.85f, top, -0.8f, bottom, 0, "\xAF\xB6", 0, 0, ItemButton, text, callback);
    // 4. The track and the position marker.
    SetReplayRange();
    const float left = ReplayBarLeft;
    const float right = ReplayBarRight();
    // Ticks are unsigned: subtracting a later start would wrap to a huge value, so a tick before
    // the start counts as 0.
    const int32_t played = RaceObjectPtr->tick >= static_cast<uint32_t>(ReplayBarStart)
                               ? static_cast<int32_t>(RaceObjectPtr->tick - static_cast<uint32_t>(ReplayBarStart))
                               : 0;
    const int32_t shown = played;
    if (ReplayBarLength >= 1) {
        SetRenderStateCached(RsAlphaBlendEnable, 1);
        DrawButtonFace(&InterfaceColours.buttonCol, 0, left, top, right, bottom, 0, 0);
        FlushInterfaceBatch();
        float p = static_cast<float>(played) / static_cast<float>(ReplayBarLength);
        if (!(p <= 1.0f)) {
            p = 1.0f;
        }
        // Keeps a marker's centre 0.01 inside the track; with a half width of 0.005 it cannot
        // stick out at either end.
        auto xOf = [&](float share) {
            float x = left + share * (right - left);
            if (x < left + 0.01f) {
                x = left + 0.01f;
            }
            if (x > right - 0.01f) {
                x = right - 0.01f;
            }
            return x;
        };
        const float x = xOf(p);
        DrawShadeRect(x - 0.005f, 0.955f, x + 0.005f, 0.995f, ReplayBarMarkerColour);
        // 5. The drag target.
        if (ReplayBarDragging && WindowMouseEvent.left != 0) {
            DragTargetFromMouse();
        }
        // The target mark also stays during a running seek, after the drag has ended, and the
        // label shows the target's time meanwhile.
        if (ReplayBarDragging || SeekActive) {
            const float share = static_cast<float>(ReplayBarTarget - ReplayBarStart) /
                                static_cast<float>(ReplayBarLength);
            const float tx = xOf(share);
            DrawShadeRect(tx - 0.005f, 0.955f, tx + 0.005f, 0.995f, ReplayBarDragColour);
            FormatRaceTime(ReplayBarLabel, sizeof(ReplayBarLabel), "", 0, ReplayBarTarget - ReplayBarStart, 0);
        } else {
            int32_t t = shown;
            // Holding Ctrl and Shift shows the replay's whole length in place of the played time.
            if (CtrlHeld != 0 && ShiftHeld != 0) {
                t = ReplayBarLength;
            } else if (t > ReplayBarLength) {
                t = 0;
            }
            FormatRaceTime(ReplayBarLabel, sizeof(ReplayBarLabel), "", 0, t, 0);
        }
        // The batch goes out before blending is switched off again.
        FlushInterfaceBatch();
        SetRenderStateCached(RsAlphaBlendEnable, 0);
    } else {
        ReplayBarLabel[0] = 0;
    }
    // 6. To the end (an arrow right and a bar), and the time label.
    AddSymbolItem(owner, right, top, right + 0.05f, bottom, 2, "\xB7\xAF", 0, 0, ItemButton, text, callback);
    // The item points at the label text until it is drawn, which is why the buffer is a global and
    // not a local.
    AddItemLatin(owner, right + 0.05f, top, HudRightLimit, bottom, 3, ReplayBarLabel, 0, 1, ItemTextCentre, text,
                 callback);
    ReplayBarDrawn = 1;
}

// The head-up display's and the session's entry.
void DrawReplayBar()
{
    GameSession *session = GameSessionPtr;
    DrawReplayBar(session != nullptr ? session->owner : nullptr, ReplayBarLinks.buttonCallback);
}
