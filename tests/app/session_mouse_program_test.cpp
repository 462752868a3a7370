// The session's mouse in the running program: pointer events go through the
// window procedure to the session's owner page, as a person's clicks do. A
// click on a car's marker on the small map views that car; in the race's own
// replay a click on the pause button pauses, and a drag along the bar seeks
// to the place where the button was let go, keeping the pause. The program
// runs in a 640 x 480 window on the test's own clock: 100 ms a pass (200 ms
// while the start lights wait) until the cars have spread out and while the
// replay starts, 20 ms a pass for the clicks, which are counted in passes.

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/window_proc.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/window.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "render/screen_modes.h"
#include "scene/hud.h"
#include "scene/replay_bar.h"
#include "scene/small_map.h"
#include "tests/app/real_clock_run.h"
#include "vehicle/car_object.h"

namespace {

constexpr uint32_t MouseRunLimitMs = 300000;
// The clock's step for a pass while the test waits on the race or the
// replay, and for a pass of the clicks.
constexpr uint32_t MouseRunWaitPassMs = 100;
constexpr uint32_t MouseRunClickPassMs = 20;

enum MouseRunStep {
    MouseRunWaitRace,
    MouseRunAimMarker,
    MouseRunClickMarker,
    MouseRunCheckMarker,
    MouseRunWaitReplay,
    MouseRunClickPause,
    MouseRunDrag,
    MouseRunWaitSeek,
    MouseRunDone,
};

struct MouseRunWatch {
    uint32_t startMs = 0;
    uint32_t nowMs = 0;  // the program's clock
    int step = MouseRunWaitRace;
    int frames = 0;
    int stopSent = 0;
    // The marker click.
    const CarObject *viewedBefore = nullptr;
    const CarObject *aimed = nullptr;
    const CarObject *viewedAfter = nullptr;
    // The replay bar.
    uint32_t pausedBefore = 9;
    uint32_t pausedAfterClick = 9;
    int dragStarted = 0;
    int32_t target = -1;
    int32_t expectedTarget = -1;
    int32_t tickAfterSeek = -1;
    uint32_t pausedAfterSeek = 9;
};

MouseRunWatch MouseRun;

void MouseRunStop()
{
    MouseRun.stopSent = 1;
    std::raise(SIGTERM);
}

// A screen place (-1..1 across, top to bottom) as a back-buffer pixel.
int MouseRunPixelX(float x)
{
    return static_cast<int>((x + ScreenCentreOffsetX) * static_cast<float>(ScreenWidth) * 0.5f + 0.5f);
}

int MouseRunPixelY(float y)
{
    return static_cast<int>((y + ScreenCentreOffsetY) * static_cast<float>(ScreenHeight) * 0.5f + 0.5f);
}

void MouseRunSend(PlatformEventKind kind, float x, float y, int buttons)
{
    PlatformEvent event = {};
    event.kind = kind;
    event.x = MouseRunPixelX(x);
    event.y = MouseRunPixelY(y);
    event.buttons = buttons;
    event.button = kind == PlatformEventButtonDown ? buttons : PlatformMouseLeft;
    MainWindowProc(event);
}

// The car (not the viewed one) whose marker stands farthest from the other
// cars' markers, and its place on the screen.
const CarObject *MouseRunLoneMarker(float *sx, float *sy)
{
    const RaceObject *race = RaceObjectPtr;
    const GameSession *session = GameSessionPtr;
    const CarObject *best = nullptr;
    float bestGap = -1.0f;
    for (int s = 0; s < race->slotCount; ++s) {
        const CarObject *car = race->slots[s].car;
        if (car == nullptr || car == session->viewedCar) {
            continue;
        }
        float x;
        float y;
        MapPointToScreen(MapLastTransform, car->position.x, car->position.y, &x, &y);
        float gap = 1e9f;
        for (int o = 0; o < race->slotCount; ++o) {
            const CarObject *other = race->slots[o].car;
            if (other == nullptr || other == car) {
                continue;
            }
            float ox;
            float oy;
            MapPointToScreen(MapLastTransform, other->position.x, other->position.y, &ox, &oy);
            const float d = (ox - x) * (ox - x) + (oy - y) * (oy - y);
            gap = d < gap ? d : gap;
        }
        if (gap > bestGap) {
            bestGap = gap;
            best = car;
            *sx = x;
            *sy = y;
        }
    }
    return best;
}

float MouseRunBarX(float share)
{
    return ReplayBarLeft + share * (ReplayBarRight() - ReplayBarLeft);
}

uint32_t MouseRunClock()
{
    return MouseRun.nowMs;
}

void MouseRunSleep(int)
{
    MouseRunWatch &w = MouseRun;
    const bool waiting = w.step == MouseRunWaitRace || w.step == MouseRunWaitReplay;
    w.nowMs += waiting ? real_clock_run::LightsWaitStepMs(MouseRunWaitPassMs) : MouseRunClickPassMs;
    if (w.stopSent) {
        return;
    }
    if (SDL_GetTicks() - w.startMs > MouseRunLimitMs) {
        MouseRunStop();
        return;
    }
    GameSession *session = GameSessionPtr;
    const RaceObject *race = RaceObjectPtr;
    if (session == nullptr || race == nullptr) {
        return;
    }
    ++w.frames;
    static float markerX;
    static float markerY;
    switch (w.step) {
    case MouseRunWaitRace:
        // The cars spread out; the map north-up, the running-order list off
        // (its names would take clicks); the pointer shown after a move.
        if (race->tick < 1200) {
            return;
        }
        ShowMap = 2;
        ScreenFlags &= ~0x41080u;
        HudShown = 1;
        ShowMouse = 1;
        w.step = MouseRunAimMarker;
        w.frames = 0;
        return;
    case MouseRunAimMarker:
        // The game paused first, so the markers stand still between the aim
        // and the click however slowly the frames come.
        if (w.frames == 1) {
            TogglePause();
        }
        if (w.frames < 3 || !MapLastDrawn) {
            return;
        }
        w.viewedBefore = session->viewedCar;
        w.aimed = MouseRunLoneMarker(&markerX, &markerY);
        // A move well away first, then onto the marker: the pointer shows.
        MouseRunSend(PlatformEventMouseMove, markerX + 0.1f, markerY + 0.1f, 0);
        w.step = MouseRunClickMarker;
        w.frames = 0;
        return;
    case MouseRunClickMarker:
        if (w.frames == 1) {
            MouseRunSend(PlatformEventMouseMove, markerX, markerY, 0);
        } else if (w.frames == 2) {
            MouseRunSend(PlatformEventButtonDown, markerX, markerY, PlatformMouseLeft);
        } else if (w.frames == 3) {
            MouseRunSend(PlatformEventButtonUp, markerX, markerY, 0);
            w.step = MouseRunCheckMarker;
            w.frames = 0;
        }
        return;
    case MouseRunCheckMarker:
        if (w.frames < 3) {
            return;
        }
        w.viewedAfter = session->viewedCar;
        Unpause();
        ShowMap = 0;
        ShowMouse = 0;
        session->RewindReplay();
        w.step = MouseRunWaitReplay;
        w.frames = 0;
        return;
    case MouseRunWaitReplay:
        if (GameState != 3 || ReplayLength <= 0 || race->tick < 100 || SeekActive) {
            return;
        }
        // A move over the bar shows it.
        MouseRunSend(PlatformEventMouseMove, -0.975f, 0.975f, 0);
        w.pausedBefore = Paused;
        w.step = MouseRunClickPause;
        w.frames = 0;
        return;
    case MouseRunClickPause:
        if (w.frames == 2) {
            MouseRunSend(PlatformEventButtonDown, -0.975f, 0.975f, PlatformMouseLeft);
        } else if (w.frames == 3) {
            MouseRunSend(PlatformEventButtonUp, -0.975f, 0.975f, 0);
        } else if (w.frames == 5) {
            w.pausedAfterClick = Paused;
            w.step = MouseRunDrag;
            w.frames = 0;
        }
        return;
    case MouseRunDrag:
        if (w.frames == 1) {
            MouseRunSend(PlatformEventMouseMove, MouseRunBarX(0.25f), 0.975f, 0);
        } else if (w.frames == 2) {
            MouseRunSend(PlatformEventButtonDown, MouseRunBarX(0.25f), 0.975f, PlatformMouseLeft);
            w.dragStarted = ReplayBarDragging;
        } else if (w.frames == 3) {
            MouseRunSend(PlatformEventMouseMove, MouseRunBarX(0.75f), 0.975f, PlatformMouseLeft);
        } else if (w.frames == 5) {
            MouseRunSend(PlatformEventButtonUp, MouseRunBarX(0.75f), 0.975f, 0);
            w.target = ReplayBarTarget;
            const float share = (MouseFracX - ReplayBarLeft) / (ReplayBarRight() - ReplayBarLeft);
            w.expectedTarget = ReplayStartTick + static_cast<int32_t>(share * static_cast<float>(ReplayLength) + 0.5f);
            w.step = MouseRunWaitSeek;
            w.frames = 0;
        }
        return;
    case MouseRunWaitSeek:
        if (SeekActive || ReplayBarDragging) {
            return;
        }
        if (w.frames < 5) {
            return;
        }
        w.tickAfterSeek = static_cast<int32_t>(race->tick);
        w.pausedAfterSeek = Paused;
        w.step = MouseRunDone;
        MouseRunStop();
        return;
    default:
        return;
    }
}

TEST(SessionMouseProgram, MarkerClickViewsTheCarAndTheReplayBarPausesAndSeeks)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("session_mouse_run", &folder));
    std::filesystem::current_path(folder);
    real_clock_run::WriteWindowedConfig(640, 480);
    MouseRun = MouseRunWatch{};
    MouseRun.startMs = SDL_GetTicks();
    MouseRun.nowMs = 5000;
    const int code = real_clock_run::RunGridRaceWithSleep(MouseRunSleep, MouseRunClock);
    std::filesystem::current_path(folder.parent_path());
    ShowMap = 0;
    ShowMouse = 0;
    EXPECT_EQ(code, 0);
    const MouseRunWatch &w = MouseRun;
    ASSERT_EQ(w.step, MouseRunDone) << "the run stopped early";

    // The marker's click viewed that car.
    ASSERT_NE(w.aimed, nullptr);
    EXPECT_NE(w.viewedBefore, w.aimed);
    EXPECT_EQ(w.viewedAfter, w.aimed);

    // The pause button paused the replay.
    EXPECT_EQ(w.pausedBefore, 0u);
    EXPECT_EQ(w.pausedAfterClick, 1u);

    // The drag seeked to where the button was let go, still paused.
    EXPECT_EQ(w.dragStarted, 1);
    EXPECT_NEAR(w.target, w.expectedTarget, 2);
    EXPECT_NEAR(w.tickAfterSeek, w.target, 1);
    EXPECT_EQ(w.pausedAfterSeek, 1u);
}

}  // namespace
