// One frame of the connections panel with a full table of 48 connections on
// the recording device, an online admin's view with every column: the
// panel's items made (target: at most 100 us a frame, no allocation), and
// the same with the interface pass that draws them (for comparison with the
// interface pass's own benchmark). The counter "allocations" is the heap
// allocations per frame of the panel's items (the recording device's call
// log allocates as it draws; the program's devices do not).
#include <benchmark/benchmark.h>

#include "bench_font_device.h"

#include <cstdio>

#include "core/colour.h"
#include "core/settings.h"
#include "net/conn_removal.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "screens/connections_panel.h"
#include "tests/allocation_count.h"
#include "ui/interface_colours.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

int ConnectionsBenchWidth = 1024;
int ConnectionsBenchHeight = 768;

void ConnectionsBenchAction(MenuPage *, int, int)
{
}

void ConnectionsPanelFrames(benchmark::State &state, bool drawn)
{
    BenchFontDevice font;
    const char *error = font.Start("kzv_connections_panel_bench", &ConnectionsBenchWidth, &ConnectionsBenchHeight);
    if (error != nullptr) {
        state.SkipWithError(error);
        return;
    }
    ScreenAspect = 0.75f;
    PixelWidth = 2.0f / 1024.0f;
    PixelHeight = 2.0f / 768.0f;
    InitMessageColours();
    LoadInterfaceColours();

    // A live online session of 48 connections seen from an admin guest with
    // a car: host controls, take-over, set-up and vote cells on every row,
    // and a full race of 32 drivers to find the rows' cars in.
    const int savedOnline = OnlineFlag;
    const int savedHost = IsHost;
    OnlineFlag = 1;
    IsHost = 0;
    ResetSession(ConnTableSize, 5);
    static const char *const controls[] = {"M", "Kn", "Ks", "W"};
    for (int c = 0; c < ConnTableSize; ++c) {
        Conn &conn = ConnTable[c];
        std::snprintf(conn.name, sizeof(conn.name), "^%dDriver %02d", c % 8, c);
        std::snprintf(conn.userName, sizeof(conn.userName), "user%02d", c);
        conn.admin = c % 7 == 0 ? 1 : 0;
        conn.setupSent = c % 3 == 0 ? 1 : 0;
        conn.gameVote = static_cast<uint8_t>(c % 4);
        conn.controlText = controls[c % 4];
    }
    ConnTable[5].admin = 1;
    BuildNameOrder();
    RaceObject *race = CreateRaceObject();
    for (int i = 0; i < MaxRaceSlots; ++i) {
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "Driver %02d", i);
        info.connection = static_cast<uint8_t>(i + 1);
        info.kind = i + 1 == 5 ? KindLocal : KindRemote;
        info.playerId = static_cast<uint8_t>(i + 1);
        race->AddSlot(info);
    }
    ConnectionActions = {ConnectionsBenchAction, ConnectionsBenchAction, ConnectionsBenchAction,
                         ConnectionsBenchAction, ConnectionsBenchAction, ConnectionsBenchAction,
                         ConnectionsBenchAction, ConnectionsBenchAction, ConnectionsBenchAction,
                         ConnectionsBenchAction};

    MenuPage page{};
    InitMenuPage(&page, nullptr, nullptr, nullptr, DefaultPageInput, nullptr, 1);
    RecordingDevice &device = font.device;
    // One frame first: the glyphs of the names go into the character cache.
    BeginInterfaceFrame();
    DrawConnectionsPanel(&page, PanelModeRace, 1, 1);
    DrawInterface();
    long frames = 0;
    AllocationCount = 0;
    DeviceFrameCounts counts{};
    for (auto _ : state) {
        state.PauseTiming();
        device.ClearLog();
        device.frame = DeviceFrameCounts{};
        state.ResumeTiming();
        CountingAllocations = true;
        BeginInterfaceFrame();
        benchmark::DoNotOptimize(DrawConnectionsPanel(&page, PanelModeRace, 1, 1));
        CountingAllocations = false;
        if (drawn) {
            DrawInterface();
        }
        counts = device.frame;
        ++frames;
    }
    state.counters["items"] = static_cast<double>(InterfaceItemCount);
    state.counters["draw_calls"] = counts.drawCalls;
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;

    BeginInterfaceFrame();
    ConnectionActions = {};
    DeleteRaceObject();
    ResetSession(0, 0);
    OnlineFlag = savedOnline;
    IsHost = savedHost;
}
void BM_ConnectionsPanel48(benchmark::State &state)
{
    ConnectionsPanelFrames(state, false);
}
BENCHMARK(BM_ConnectionsPanel48)->Unit(benchmark::kMicrosecond);

void BM_ConnectionsPanel48Drawn(benchmark::State &state)
{
    ConnectionsPanelFrames(state, true);
}
BENCHMARK(BM_ConnectionsPanel48Drawn)->Unit(benchmark::kMicrosecond);

}  // namespace
