// One frame of the race setup lobby on the recording device: the items of a
// full 32-driver grid and the turning car drawn beside the track map. The
// counter "allocations" is the heap allocations per frame (none expected
// once the lobby has shown a frame).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "bench/bench_recording_scene.h"
#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "platform/recording_device.h"
#include "race/race_object.h"
#include "render/lit_colours.h"
#include "render/material.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/state_cache.h"
#include "render/view.h"
#include "scene/wheel_octagons.h"
#include "screens/setup_lobby.h"
#include "screens/setup_preview.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "ui/interface_draw.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/world.h"

// Heap allocations made while the lobby frame runs.
#include "tests/allocation_counter.h"

namespace {

// Owns what the lobby code reaches through globals, BodyObjects pointing into bodies for one, so a
// scene has to outlive each frame drawn with it. ready stays false when the constructor returns
// early or no preview car has loaded after the warm-up frames.
struct LobbyScene {
    RecordingDevice device;
    ViewRecord view{};
    Object3D bodies[BodyCodeCount];
    MenuPage page{};
    World *world = nullptr;
    int width = 800;
    int height = 600;
    bool ready = false;

    LobbyScene()
    {
        BuildTyreCurves();
        InitOctagonTables();
        StartBenchRenderer(device, &width, &height);
        GraphicsEnabled = 1;
        ScreenAspect = 0.75f;
        CarServices.createModelNode = CreateModelNode;
        CarServices.deleteModelNode = DeleteModelNode;
        SetObjectTextureLookup(BenchPlainMaterial);
        InitViewRecord(&view, FixVector{0, 0, 65536}, FixVector{0, -65536, 0}, 2 * 65536, FixVector{0, 30000, 58000});
        MainView = view;
        UpdateHemisphereLight();

        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kzv_setup_lobby_bench";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // WriteCarDataFiles gives null on success; another result ends the setup here, before
        // CurrentWorld is set or the race is made.
        if (error || WriteCarDataFiles(folder.string().c_str()) != nullptr)
            return;
        for (int i = 0; i < BodyCodeCount; i++) {
            InitObject3D(&bodies[i]);
            if (BuildBodyObject(i, &bodies[i]) != 1)
                return;
            BodyObjects[i] = &bodies[i];
        }
        // The lobby offline, as its own host, over a loaded world of 32
        // start places and a full grid.
        IsHost = 1;
        ResetSessionAsHost();
        RaceCarLimit = 32;
        world = WorldCreate();
        CopyString(world->trackName, "Kestrel Water", sizeof(world->trackName));
        world->startPositionCount = 32;
        CurrentWorld = world;
        RaceObject *race = CreateRaceObject();
        race->carsOk = 1;
        race->localSlot = -1;
        race->raceLength = 3;
        for (int i = 0; i < 32; ++i) {
            PlayerInfo info{};
            std::snprintf(info.name, sizeof(info.name), "driver %d", i);
            info.kind = i == 0 ? KindLocal : KindLocalAi;
            info.playerId = static_cast<uint8_t>(i + 1);
            PlayerSlot *slot = race->AddSlot(info);
            // The models repeat round the grid: with 20 models, say, driver 20 would get model 0
            // again and driver 31 model 11.
            CopyString(slot->carName, CarTable[i % CarModelCount].name, sizeof(slot->carName));
            CopyString(slot->colours.skin, "DEFAULT", sizeof(slot->colours.skin));
            slot->packetSent = 2;
            // Writes only the first byte of the setup record, through a byte pointer, and leaves
            // the others as they were after AddSlot.
            reinterpret_cast<uint8_t *>(&slot->setup)[0] = 1;
        }
        CopyString(SelectedCarName, CarTable[0].name, sizeof(SelectedCarName));
        // The car loads in the data folder, then the skins of the grid are
        // read ahead, one a frame.
        const std::filesystem::path home = std::filesystem::current_path();
        // The working directory belongs to the whole process, so it is changed only for the
        // warm-up and put back afterwards; benchmarks that run later keep their relative paths.
        std::filesystem::current_path(folder);
        // 80 frames of 16 ms make 1280 ms of lobby time. Work done once, such as loading, falls
        // here and not in the measured frames.
        for (int i = 0; i < 80; ++i) {
            Frame(16);
        }
        std::filesystem::current_path(home);
        ready = SetupPreview.car != nullptr;
    }

    // The elapsed time is stored first, for the code that runs after it, and the flush comes last,
    // once the items have been added.
    void Frame(int ms)
    {
        FrameElapsed = ms;
        BeginInterfaceFrame();
        AddSetupLobbyItems(&page, 0);
        FlushStateCache();
    }
};

// The scene is built at the first call and kept to the end of the program. The library may call
// the benchmark several times with growing iteration counts, and those calls share one warmed
// scene.
LobbyScene &TheLobbyScene()
{
    static LobbyScene scene;
    return scene;
}

void BM_SetupLobbyFrame(benchmark::State &state)
{
    LobbyScene &scene = TheLobbyScene();
    if (!scene.ready) {
        state.SkipWithError("the lobby's preview car could not be loaded");
        return;
    }
    long frames = 0;
    // Cleared on each call, or allocations from an earlier call with fewer iterations would be
    // added in.
    AllocationCount = 0;
    // The device's counts are not cleared here, so the loop's share is the difference: 500 before
    // and 1100 after 10 frames give 60 draw calls a frame.
    const DeviceFrameCounts before = scene.device.frame;
    for (auto _ : state) {
        // Counting is on just around the frame, which keeps the benchmark library's own
        // allocations out.
        CountingAllocations = true;
        scene.Frame(16);
        CountingAllocations = false;
        benchmark::DoNotOptimize(InterfaceItemCount);
        ++frames;
    }
    const DeviceFrameCounts after = scene.device.frame;
    state.counters["items"] = static_cast<double>(InterfaceItemCount);
    state.counters["draw_calls"] =
        frames > 0 ? static_cast<double>(after.drawCalls - before.drawCalls) / static_cast<double>(frames) : 0.0;
    // A fraction shows rare allocations: 5 over 1000 frames read 0.005.
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
}
BENCHMARK(BM_SetupLobbyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
