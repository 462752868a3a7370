// The HUD's periphery in the running program: the race of the start grid on
// the default data, the small map north-up with the cars' markers, the
// running-order list, and the tyre read-outs of function key 9, taken by
// the program's own screenshot function.

#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/main_window.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/session_frame.h"
#include "race/game_state.h"
#include "scene/hud.h"
#include "scene/replay_bar.h"
#include "scene/small_map.h"
#include "scene/tyre_readouts.h"
#include "tests/app/picture_fixture.h"
#include "tests/app/real_clock_run.h"
#include "ui/interface_colours.h"
#include "ui/interface_items.h"
#include "vehicle/car_object.h"
#include "world/path.h"
#include "world/world.h"

namespace {

constexpr uint32_t PeripheryShotTick = 120;
constexpr uint32_t PeripheryLimitMs = 300000;
constexpr int PeripheryShotCount = 5;
constexpr int PeripheryMaxCars = 8;

struct PeripheryMarker {
    float x, y;
    uint32_t colour;
};

struct PeripheryWatch {
    uint32_t startMs = 0;
    int shot = -1;
    int frames = 0;
    int afterLast = 0;
    int stopSent = 0;
    // Shot 0: the map's markers and a few path nodes on the screen.
    int markerCount = 0;
    PeripheryMarker markers[PeripheryMaxCars];
    int nodeCount = 0;
    float nodes[16][2];
    uint32_t ribbon = 0;
    int listRows = 0;
    // Shot 1: the four blocks' centres.
    int blockCount = 0;
    float blocks[4][2];
    // Shot 3: the replay bar's played share and its track.
    float played = -1.0f;
    float barLeft = 0.0f;
    float barRight = 0.0f;
    // Shot 4: the race's own replay played back and paused.
    int rewound = 0;
    float replayPlayed = -1.0f;
    float replayLeft = 0.0f;
    float replayRight = 0.0f;
};

PeripheryWatch PeripheryWatched;

void PeripheryStop()
{
    PeripheryWatched.stopSent = 1;
    std::raise(SIGTERM);
}

// What the map of the frame shows: its own transform (north-up, the HUD's
// place at the top left) applied to nodes and cars.
void RecordMapFrame()
{
    const RaceObject *race = RaceObjectPtr;
    const GameSession *session = GameSessionPtr;
    const Path *path = CurrentWorld != nullptr ? CurrentWorld->currentPath : nullptr;
    if (race == nullptr || session == nullptr || path == nullptr) {
        return;
    }
    if (!MapLastDrawn) {
        return;
    }
    const MapTransform &t = MapLastTransform;
    PeripheryWatch &w = PeripheryWatched;
    w.ribbon = HudMapColour(ViewMode, session->viewedCar->roofOpen, 0);
    w.nodeCount = 0;
    const int every = path->nodeCount / 64 * 4 > 4 ? path->nodeCount / 64 * 4 : 4;
    for (int i = 0; i < path->nodeCount && w.nodeCount < 16; i += every) {
        const PathNode &node = path->nodes[i];
        const double middle = static_cast<double>(node.leftEdge + node.rightEdge) * 21823.0;
        MapPointToScreen(t, node.position[0] + node.direction[1] * middle, node.position[1] - node.direction[0] * middle,
                         &w.nodes[w.nodeCount][0], &w.nodes[w.nodeCount][1]);
        ++w.nodeCount;
    }
    w.markerCount = 0;
    for (int s = 0; s < race->slotCount && w.markerCount < PeripheryMaxCars; ++s) {
        const CarObject *car = race->slots[s].car;
        if (car == nullptr) {
            continue;
        }
        PeripheryMarker &m = w.markers[w.markerCount++];
        MapPointToScreen(t, car->position.x, car->position.y, &m.x, &m.y);
        const int ai = race->slots[s].info.kind == KindLocalAi || race->slots[s].info.kind == KindRemoteAi;
        int index = 0;
        if (car != session->viewedCar) {
            int place = -1;
            for (int i = 0; i < race->orderCount; ++i) {
                if (race->runningOrder[i] == s) {
                    place = i;
                }
            }
            index = MapCarColourIndex(path, car, place, ai, session->viewedCar, ViewedRunningIndex);
        }
        m.colour = MapMarkerColours[index];
    }
    w.listRows = 0;
    for (int i = 0; i < InterfaceItemCount; ++i) {
        if (InterfaceItems[i].Kind == ItemTextRight && InterfaceItems[i].Owner != nullptr) {
            ++w.listRows;
        }
    }
}

void RecordBlocksFrame()
{
    const GameSession *session = GameSessionPtr;
    if (session == nullptr || session->viewedCar == nullptr) {
        return;
    }
    const CarObject &car = *session->viewedCar;
    PeripheryWatched.blockCount = 0;
    for (int i = 0; i < car.wheelCount && i < 4; ++i) {
        float x;
        float y;
        WheelBlockCentre(car.wheels[i], 0.9f, 0, 0, &x, &y);
        PeripheryWatched.blocks[i][0] = x;
        PeripheryWatched.blocks[i][1] = y;
        ++PeripheryWatched.blockCount;
    }
}

// The replay bar over a frame, as a replay's playback draws it: the race so
// far stands for a replay twice as long.
void PeripheryReplayBarFrame()
{
    const RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    ReplayStartTick = 0;
    ReplayLength = static_cast<int32_t>(race->tick) * 2;
    DrawReplayBar();
    PeripheryWatched.played = static_cast<float>(race->tick) / static_cast<float>(ReplayLength);
    PeripheryWatched.barLeft = ReplayBarLeft;
    PeripheryWatched.barRight = ReplayBarRight();
}

void PeripherySleep(int ms)
{
    SDL_Delay(static_cast<Uint32>(ms > 0 ? ms : 0));
    PeripheryWatch &w = PeripheryWatched;
    if (w.stopSent) {
        return;
    }
    if (SDL_GetTicks() - w.startMs > PeripheryLimitMs) {
        PeripheryStop();
        return;
    }
    const RaceObject *race = RaceObjectPtr;
    if (w.shot < 0) {
        if (race == nullptr || GameSessionPtr == nullptr || race->tick < PeripheryShotTick) {
            return;
        }
        w.shot = 0;
        w.frames = 0;
        // The map at the right: the start lights keep the left.
        ShowMap = 2;
        ScreenFlags = (ScreenFlags | 0x1000u) & ~0x40080u;
        HudShown = 1;
        InfoDisplay = 0;
        return;
    }
    if (w.shot >= PeripheryShotCount) {
        if (++w.afterLast >= 10) {
            PeripheryStop();
        }
        return;
    }
    if (w.shot == 4) {
        // The race recorded so far, played from its start and paused a
        // second in, with the pointer shown so that the bar is drawn.
        GameSession *session = GameSessionPtr;
        if (session == nullptr || race == nullptr) {
            return;
        }
        if (!w.rewound) {
            if (session->tickCounter > 600) {
                session->RewindReplay();
                w.rewound = 1;
            }
            return;
        }
        if (GameState != 3 || ReplayLength <= 0 || race->tick < 100) {
            return;
        }
        if (Paused == 0) {
            TogglePause();
        }
        session->pointerShowTime = 100000;
        ++w.frames;
        if (w.frames == 3) {
            w.replayPlayed = static_cast<float>(static_cast<int32_t>(race->tick) - ReplayStartTick) /
                             static_cast<float>(ReplayLength);
            w.replayLeft = ReplayBarLeft;
            w.replayRight = ReplayBarRight();
            ScreenshotRequest = 1;
        } else if (w.frames >= 6) {
            ++w.shot;
            w.frames = 0;
        }
        return;
    }
    ++w.frames;
    if (w.shot == 3 && w.frames <= 3) {
        FrameCallback = PeripheryReplayBarFrame;
    }
    if (w.frames == 3) {
        if (w.shot == 0) {
            RecordMapFrame();
        } else {
            RecordBlocksFrame();
        }
        ScreenshotRequest = 1;
    } else if (w.frames >= 6) {
        ++w.shot;
        w.frames = 0;
        if (w.shot == 1) {
            ShowMap = 0;
            InfoDisplay = 1;
        } else if (w.shot == 2) {
            InfoDisplay = 0;
            HudSpecialPanel = 1;
        } else if (w.shot == 3) {
            HudSpecialPanel = 0;
        } else if (w.shot == 4) {
            ReplayLength = 0;
        }
    }
}

bool PeripheryNear(const uint8_t *p, uint32_t colour, int tolerance)
{
    const int r = static_cast<int>((colour >> 16) & 255);
    const int g = static_cast<int>((colour >> 8) & 255);
    const int b = static_cast<int>(colour & 255);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
}

// The colour found in a small box around a point.
bool PeripheryBoxHolds(const picture_test::Picture &a, float x, float y, int half, uint32_t colour, int tolerance)
{
    const int cx = a.ToX(x);
    const int cy = a.ToY(y);
    for (int py = cy - half; py <= cy + half; ++py) {
        for (int px = cx - half; px <= cx + half; ++px) {
            if (px >= 0 && py >= 0 && px < a.width && py < a.height && PeripheryNear(a.At(px, py), colour, tolerance)) {
                return true;
            }
        }
    }
    return false;
}

TEST(HudPeripheryPicture, MapMarkersTyreBlocksPanelsAndReplayBarShowInTheRace)
{
    if (!real_clock_run::DisplayAvailable()) {
        GTEST_SKIP() << "no display";
    }
    std::filesystem::path folder;
    ASSERT_NO_FATAL_FAILURE(real_clock_run::WriteRunFolder("hud_periphery_run", &folder));
    std::filesystem::current_path(folder);
    PeripheryWatched = PeripheryWatch{};
    PeripheryWatched.startMs = SDL_GetTicks();
    const int code = real_clock_run::RunGridRaceWithSleep(PeripherySleep);
    picture_test::Picture shots[PeripheryShotCount];
    bool read = true;
    for (int i = 0; i < PeripheryShotCount; ++i) {
        read = picture_test::ReadShot(i + 1, &shots[i], "_periphery_" + std::to_string(i + 1) + ".bmp") && read;
    }
    std::filesystem::current_path(folder.parent_path());
    ShowMap = 0;
    InfoDisplay = 0;
    HudSpecialPanel = 0;
    ReplayLength = 0;
    FrameCallback = nullptr;
    EXPECT_EQ(code, 0);
    ASSERT_GE(PeripheryWatched.shot, PeripheryShotCount) << "the shots were not all taken";
    ASSERT_TRUE(read) << "a screenshot is missing";
    const PeripheryWatch &w = PeripheryWatched;

    // The ribbon at the path's nodes, by the map's own transform.
    ASSERT_GE(w.nodeCount, 8);
    int onRibbon = 0;
    for (int i = 0; i < w.nodeCount; ++i) {
        onRibbon += PeripheryBoxHolds(shots[0], w.nodes[i][0], w.nodes[i][1], 1, w.ribbon, 40) ? 1 : 0;
    }
    EXPECT_GE(onRibbon, w.nodeCount * 3 / 4) << "of " << w.nodeCount << " nodes";
    // Every car's marker in its relation colour; the viewed car's is "Own Car ".
    ASSERT_GE(w.markerCount, 2);
    int ownSeen = 0;
    int checked = 0;
    for (int i = 0; i < w.markerCount; ++i) {
        const PeripheryMarker &m = w.markers[i];
        // A marker another one covers (cars side by side on the grid) is
        // not looked at; the viewed car's is drawn last and always is.
        bool covered = false;
        for (int j = 0; j < w.markerCount && m.colour != MapMarkerColours[0]; ++j) {
            covered = covered || (j != i && std::abs(w.markers[j].x - m.x) < 0.03f && std::abs(w.markers[j].y - m.y) < 0.04f);
        }
        if (covered) {
            continue;
        }
        ++checked;
        const bool shown = PeripheryBoxHolds(shots[0], m.x, m.y, 2, m.colour, 40);
        EXPECT_TRUE(shown) << "marker " << i << " at " << m.x << ", " << m.y << " colour " << std::hex << m.colour;
        ownSeen += shown && m.colour == MapMarkerColours[0] ? 1 : 0;
    }
    EXPECT_EQ(ownSeen, 1);
    EXPECT_GE(checked, 1);
    // The running order: one name button per car.
    EXPECT_EQ(w.listRows, w.markerCount);

    // Key 9: four blocks, each with its face and a coloured cross-section.
    ASSERT_EQ(w.blockCount, 4);
    for (int i = 0; i < 4; ++i) {
        const float x = w.blocks[i][0];
        const float y = w.blocks[i][1];
        const int face = shots[1].Count(x - 0.11f, y - 0.07f, x + 0.11f, y + 0.07f, [](int r, int g, int b) {
            return r < 110 && g < 110 && b < 110;
        });
        const int coloured = shots[1].Count(x - 0.1f, y - 0.07f, x + 0.1f, y + 0.08f, [](int r, int g, int b) {
            return std::max({r, g, b}) - std::min({r, g, b}) > 100;
        });
        EXPECT_GT(face, 100) << "block " << i;
        EXPECT_GT(coloured, 20) << "block " << i;
    }

    // The car-state panels: the front axle's (at the top) shows its arms in
    // red and yellow; the rear's face lies grey over the frame below.
    const auto pure = [](int r, int g, int b, int pr, int pg, int pb) {
        return std::abs(r - pr) < 40 && std::abs(g - pg) < 40 && std::abs(b - pb) < 40;
    };
    const int red = shots[2].Count(0.05f, -0.95f, 0.95f, -0.27f, [&](int r, int g, int b) { return pure(r, g, b, 255, 0, 0); });
    const int yellow =
        shots[2].Count(0.05f, -0.95f, 0.95f, -0.27f, [&](int r, int g, int b) { return pure(r, g, b, 255, 255, 0); });
    EXPECT_GT(red, 10);
    EXPECT_GT(yellow, 10);
    EXPECT_GT(shots[2].Count(0.1f, 0.3f, 0.9f, 0.9f,
                             [](int r, int g, int b) { return std::abs(r - g) < 12 && std::abs(g - b) < 12; }),
              1000);
    // The replay bar: the marker at the played share of the track.
    ASSERT_GT(w.played, 0.0f);
    const float x = w.barLeft + w.played * (w.barRight - w.barLeft);
    const int marker = shots[3].Count(x - 0.004f, 0.96f, x + 0.004f, 0.99f, [](int r, int g, int b) {
        return r > 230 && g > 230 && b > 230;
    });
    EXPECT_GT(marker, 4);
    const float away = w.barLeft + (w.played > 0.5f ? 0.2f : 0.8f) * (w.barRight - w.barLeft);
    const int elsewhere = shots[3].Count(away - 0.004f, 0.96f, away + 0.004f, 0.99f, [](int r, int g, int b) {
        return r > 230 && g > 230 && b > 230;
    });
    EXPECT_EQ(elsewhere, 0);
    // The race's own replay, paused: its marker at the played share.
    ASSERT_GT(w.replayPlayed, 0.0f);
    ASSERT_LT(w.replayPlayed, 1.0f);
    const float rx = w.replayLeft + w.replayPlayed * (w.replayRight - w.replayLeft);
    const int replayMarker = shots[4].Count(rx - 0.004f, 0.96f, rx + 0.004f, 0.99f, [](int r, int g, int b) {
        return r > 230 && g > 230 && b > 230;
    });
    EXPECT_GT(replayMarker, 4) << "played " << w.replayPlayed;
}

}  // namespace
