// The session's pointer and mouse, the replay bar's buttons, the end of a
// lesson drive, the text entries the session opens and the graphics reload.

#include "race/session_pointer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/translation_table.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_controls.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/session_input_links.h"
#include "race/session_keys.h"
#include "race/session_links.h"
#include "race/session_views.h"
#include "render/render_object.h"
#include "vehicle/car_object.h"
#include "world/shared_random.h"
#include "world/world.h"

namespace {

// Calls the cursor service just when the wanted state differs from PointerHiddenFlag, so
// UpdateCursor can ask for the same state time after time at no cost. The flag changes even when
// no service is installed.
void PointerShowOrHide(int show)
{
    if (!show && PointerHiddenFlag == 0) {
        PointerHiddenFlag = 1;
        if (SessionLinks.showCursor != nullptr) {
            SessionLinks.showCursor(0);
        }
    } else if (show && PointerHiddenFlag == 1) {
        PointerHiddenFlag = 0;
        if (SessionLinks.showCursor != nullptr) {
            SessionLinks.showCursor(1);
        }
    }
}

void PointerWarning(const char *text)
{
    RacePrint(text, RaceMessageWarning);
}

}  // namespace

int LocalPlayerInRace()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return 0;
    }
    for (int i = 0; i < race->slotCount; ++i) {
        // A slot without a car does not count, even when its player is local.
        if (race->slots[i].info.kind == KindLocal && race->slots[i].car != nullptr) {
            return 1;
        }
    }
    return 0;
}

// The numbered rules are tried in order and the first that applies decides. Each one leaves the
// tracking and the times in a state from which the next call can go on, whichever rule applies
// then.
void GameSession::UpdateCursor(int replay)
{
    // Outside the client area the pointer is shown at once and the times stay as they are. The
    // return also keeps a zero ScreenHeight away from the division below.
    if (!MouseInClient || ScreenWidth <= 0 || ScreenHeight <= 0) {
        pointerHidden = 0;
        PointerShowOrHide(1);
        return;
    }
    // 1.
    pointerHidden = !replay || HudShown == 2 ? 1 : 0;
    if (displayHeld) {
        pointerHoldTime = PointerShowMs;
    }
    int show = 0;
    const bool wanted = SessionInput.pointerWanted != nullptr && SessionInput.pointerWanted();
    // The pointer's height as a part of the screen, 0 at the top. On a screen 1080 pixels high the
    // replay bar's rule (above 0.95) starts below pixel row 1026.
    const float y = static_cast<float>(MouseY) / static_cast<float>(ScreenHeight);
    const bool inSimButtons = SessionInput.inSimButtonsShown != nullptr && SessionInput.inSimButtonsShown();
    if (wanted || HudListMode == 2) {
        // 2.
        show = 1;
        // With tracking off, a later change to rule 4 starts from the place the pointer has then,
        // so the pointer does not show until it moves again.
        pointerTracking = 0;
        pointerShowTime = pointerHoldTime = 0;
    } else if (replay && HudShown != 2 && y > 0.95f) {
        // 3. The replay bar.
        show = 1;
        // The times are filled up while the pointer is over the bar. When it leaves the bar during
        // the replay, rule 4 takes over with tracking already on and shows it for up to 1.5 s
        // more.
        pointerTracking = 1;
        pointerX = MouseX;
        pointerY = MouseY;
        pointerShowTime = pointerHoldTime = PointerShowMs;
    } else if ((HudShown == 1 && NamesMode == 1) || ShowMouse || LessonState > 1 || inSimButtons ||
               (replay && HudShown != 2)) {
        // 4. Shown after a move, for 1.5 s.
        if (!pointerTracking) {
            // The first call under this rule takes the present place as the reference and gives no
            // time, so a pointer that rests there stays hidden.
            pointerTracking = 1;
            pointerX = MouseX;
            pointerY = MouseY;
            pointerShowTime = 0;
        }
        // The reference place moves just when the limit is passed, so slow movement adds up: from
        // x = 100, 101 and 102 show nothing and 103 does. One axis is enough.
        if (std::abs(MouseX - pointerX) > PointerMovePixels || std::abs(MouseY - pointerY) > PointerMovePixels) {
            pointerX = MouseX;
            pointerY = MouseY;
            pointerShowTime = PointerShowMs;
        }
        // Tested before the frame's time is taken off, so a move shows the pointer for this frame
        // even when the frame took longer than 1500 ms.
        if (pointerShowTime > 0) {
            show = 1;
        }
        // A negative frame time would lengthen the times instead of running them down, so it
        // counts as zero.
        const int wall = std::max(FrameElapsed, 0);
        pointerShowTime = std::max(pointerShowTime - wall, 0);
        pointerHoldTime = std::max(pointerHoldTime - wall, 0);
    } else {
        pointerTracking = 0;
    }
    // SessionMouse reads this value later: a click while the pointer is hidden does not reach the
    // head-up display.
    pointerHidden = show ? 0 : 1;
    // 5.
    PointerShowOrHide(show);
}

// Offers an event first to a running replay-bar drag, then to the items, and last to the start of
// a new drag or to the head-up display. The order matters, because a click must have one effect.
void SessionMouse(GameSession &session, const MouseEvent &event)
{
    // While a race control is pending or a seek runs, the event is dropped, so no button can
    // change the race under them.
    if (PendingRaceControl != 0 || SeekActive) {
        return;
    }
    // During a drag the event goes to the bar alone, wherever the pointer is, and the items do not
    // see it.
    if (SessionInput.replayBarDragging != nullptr && SessionInput.replayBarDragging()) {
        if (SessionInput.endReplayBarDrag != nullptr) {
            SessionInput.endReplayBarDrag(event);
        }
        return;
    }
    const bool taken =
        SessionInput.handleItemInput != nullptr && SessionInput.handleItemInput(session.owner, event) != 0;
    // The low two bits must be exactly 1. A value of 3 matches neither this test nor the one for 2
    // below.
    if (!taken && (event.press & 3u) == 1u) {
        // In a replay a click on the bar starts a drag; any other click the
        // items did not take is the head-up display's (the map's markers).
        const bool dragged = session.controlsFrozen && !session.isIntro && !session.isLesson &&
                             SessionInput.beginReplayBarDrag != nullptr &&
                             SessionInput.beginReplayBarDrag(event) != 0;
        if (!dragged && !session.pointerHidden) {
            HudClick = 1;
        }
    }
    // This does not depend on taken, so it also runs for an event that an item has used.
    if ((event.press & 3u) == 2u && LookModeSetting > 1 && session.pointerTracking &&
        SessionInput.centrePointer != nullptr) {
        SessionInput.centrePointer();
    }
}

void LessonDriveEnd(GameSession &session)
{
    // Frozen controls mean that nobody is driving, so there is no drive to end.
    if (session.controlsFrozen) {
        return;
    }
    // The limit grows with the countdown: StartCountdown 1 gives (5 + 10) * 20 = 300 ticks. A
    // drive ended at tick 300 is dropped here, one ended at tick 301 goes on to its replay.
    if (session.tickCounter <= (StartCountdown * 5 + 10) * 20) {
        RaceKind = 0;
        GameState = 1;
        session.active = 0;
        LessonState = 2;
        return;
    }
    if (SessionInput.sprRecording != nullptr && SessionInput.sprRecording()) {
        char name[64] = {};
        if (SessionInput.endSprDefault != nullptr && SessionInput.endSprDefault(name, sizeof(name))) {
            // The name is stored before PlaySpr starts the replay, and cut to the size of the
            // field if it is longer.
            std::snprintf(session.tempReplayName, sizeof(session.tempReplayName), "%s", name);
            session.PlaySpr();
        }
    }
    // Reached with or without a saved replay, so the lesson moves on even when nothing was being
    // recorded.
    LessonState = 3;
}

void EndLessonDrive()
{
    if (GameSessionPtr != nullptr) {
        LessonDriveEnd(*GameSessionPtr);
    }
}

void SaveSprAsEntered(MenuPage *, const char *name)
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr || name == nullptr) {
        return;
    }
    // Playback starts after a successful save. If the save fails, the session goes on as it was.
    if (SessionInput.saveSprAs != nullptr && SessionInput.saveSprAs(name)) {
        session->PlaySpr();
    }
}

void SaveMprAsEntered(MenuPage *owner, const char *name)
{
    // Unlike the single-player entry, saving here starts no playback. A null name or no running
    // recording leads to the dialog below.
    if (name != nullptr && SessionInput.mprRecording != nullptr && SessionInput.mprRecording()) {
        if (SessionInput.saveMprAs != nullptr) {
            SessionInput.saveMprAs(name);
        }
        return;
    }
    RaceShowDialog(owner, nullptr, Tx(Text_3a_replnotr));
}

void NameNextLapFile(MenuPage *, const char *name)
{
    CarObject *car = GetViewCar();
    if (car == nullptr) {
        PointerWarning("no cars in race");
        return;
    }
    // In state 2 the name is in use and must not change. State 1 holds a name for the next lap,
    // and state 0 holds none.
    if (car->rafState == 2) {
        PointerWarning(Tx(Text_3a_alrdyout));
        return;
    }
    // An empty entry cancels a name given before.
    if (name == nullptr || name[0] == 0) {
        RacePrint(Tx(Text_3a_nodtaout), RaceMessageInfo);
        car->rafState = 0;
        car->rafName[0] = 0;
        return;
    }
    // The name may be cut to fit the field. The message below prints the stored copy, so it shows
    // the name that is really held.
    std::snprintf(car->rafName, sizeof(car->rafName), "%s", name);
    car->rafState = 1;
    char text[128];
    std::snprintf(text, sizeof(text), Tx(Text_3a_nxtlpout), car->rafName);
    RacePrint(text, RaceMessageInfo);
}

void ReplayBarButton(MenuPage *, uint32_t flags, int button)
{
    GameSession *session = GameSessionPtr;
    if (session == nullptr) {
        return;
    }
    // Bit 1 of the flags turns the direction round for the two cycling buttons; the others ignore
    // it.
    const int backwards = (flags & 2u) != 0 ? 1 : 0;
    switch (button) {
    case 0:
        session->SeekReplay(ReplayStartTick, 1);
        break;
    case 1:
        TogglePause();
        break;
    case 2:
        // SeekReplay limits the target to the replay's range, so a length that is zero or negative
        // leads to the start.
        session->SeekReplay(ReplayStartTick + ReplayLength, 1);
        break;
    case 4:
        CycleViewMode(*session, backwards);
        break;
    case 5:
        session->PickViewCar(backwards);
        break;
    default:
        break;
    }
}

void ReloadSessionGraphics()
{
    const RaceObject *race = RaceObjectPtr;
    World *world = CurrentWorld;
    if (GameSessionPtr != nullptr && race != nullptr) {
        for (int i = 0; i < race->slotCount; ++i) {
            if (race->slots[i].car != nullptr && SessionInput.refreshCarGraphics != nullptr) {
                SessionInput.refreshCarGraphics(race->slots[i].car);
            }
        }
        if (world != nullptr) {
            // The figures draw from the shared random numbers. Starting from the race's seed makes
            // the rebuild independent of how far the sequence has run, and putting the saved value
            // back lets the other users go on as if nothing had been drawn.
            const uint32_t saved = SharedRandom;
            SharedRandom = race->seed;
            world->ReleaseFigures();
            world->CreateFigures();
            SharedRandom = saved;
        }
    }
    // Runs without a session or a race too, because the world's own graphics do not depend on
    // them.
    if (SessionInput.restoreWorldGraphics != nullptr) {
        SessionInput.restoreWorldGraphics();
    }
}
