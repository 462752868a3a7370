// One generated car with its driver drawn in pass 3 on the recording device
// at 10 m, 40 m and 150 m ahead of the eye: the time of one CarObject::Draw,
// and the draw calls and render-state changes that reach the device per car.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "bench/bench_recording_scene.h"
#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "platform/recording_device.h"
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
#include "scene/car_draw.h"
#include "scene/driver_clips.h"
#include "scene/human_file.h"
#include "scene/wheel_octagons.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "tools/default_human.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"

namespace {

// One metre in the 16.16 fixed-point units of world positions, so the farthest car, at 150 m,
// stands at 9,830,400, well within an int32_t.
constexpr int32_t CarBenchMetre = 65536;

// The constructor does the whole set-up and returns at the first step that fails, so `ready` is
// true only when it reached its end. The body table and the render link are given addresses of
// members, so the scene must stay in place while cars are drawn.
struct CarDrawScene {
    RecordingDevice device;
    ViewRecord view{};
    Object3D bodies[BodyCodeCount];
    CarObject *car = nullptr;
    int width = 640;
    int height = 480;
    bool ready = false;

    CarDrawScene()
    {
        BuildTyreCurves();
        InitOctagonTables();
        StartBenchRenderer(device, &width, &height);
        GraphicsEnabled = 1;
        CarServices.createModelNode = CreateModelNode;
        CarServices.deleteModelNode = DeleteModelNode;
        SetObjectTextureLookup(BenchPlainMaterial);

        InitViewRecord(&view, FixVector{0, 0, CarBenchMetre}, FixVector{0, -CarBenchMetre, 0}, 2 * CarBenchMetre,
                       FixVector{0, 30000, 58000});
        view.groundColour = {90, 90, 90, 0};
        BuildViewMatrix();
        SetViewWindow(0, 0, width, height, 0.0f, 0.0f, 2.0f, 1.0f);
        UpdateHemisphereLight();

        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kzv_car_draw_bench";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // The writers return null on success and something else on failure, hence the comparison
        // with nullptr.
        if (error || WriteCarDataFiles(folder.string().c_str()) != nullptr)
            return;
        for (int i = 0; i < BodyCodeCount; i++) {
            InitObject3D(&bodies[i]);
            if (BuildBodyObject(i, &bodies[i]) != 1)
                return;
            // The global table points into this scene's own array, filled before the car is loaded
            // below.
            BodyObjects[i] = &bodies[i];
        }
        if (WriteHumanFile(folder.string().c_str()) != nullptr)
            return;
        // The loaders read below the current folder, so it is switched for the reads. The results
        // are only judged after going back, so a failed load also leaves the process in its former
        // folder.
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        // The driver figures, and the car's driver clips read as the first
        // draw reads them.
        RegisterHumanServices();
        const int humans = Humans.Load(nullptr);
        car = new CarObject();
        CarLoadArguments args;
        args.animationIndex = 0;
        const int loaded = LoadCarDataFile(car, CarTable[0].code, args);
        if (loaded == 1)
            LoadDriverAnimations(car);
        std::filesystem::current_path(home);
        // A car without its steering clip is turned away too, as the figures are meant to include
        // the driver.
        if (loaded != 1 || humans != 1 || car->steeringClip == nullptr)
            return;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(car->orientation, identity, sizeof identity);
        ready = true;
    }
};

CarDrawScene &TheCarScene()
{
    // Built on the first call and then shared by the three distances, so the files are written and
    // the car is loaded once per process.
    static CarDrawScene scene;
    return scene;
}

void BM_CarDrawPass3(benchmark::State &state)
{
    CarDrawScene &scene = TheCarScene();
    if (!scene.ready) {
        state.SkipWithError("the generated car could not be loaded");
        return;
    }
    CarObject &car = *scene.car;
    // The distance argument goes along y: 10 becomes 655,360.
    car.position = {0, static_cast<int32_t>(state.range(0)) * CarBenchMetre, 0};
    // The first draw makes the car's render objects.
    car.Draw(3, nullptr, 0, 0);
    // State changes still held back from the first draw go out here, before the counts are copied,
    // so they are not charged to the timed draws.
    FlushStateCache();
    const DeviceFrameCounts before = scene.device.frame;
    int64_t draws = 0;
    for (auto _ : state) {
        int32_t distance = 0;
        car.Draw(3, &distance, 0, 0);
        // Flushing inside the loop makes a draw pay for its own state changes, in the time as well
        // as in the counters.
        FlushStateCache();
        benchmark::DoNotOptimize(distance);
        ++draws;
    }
    const DeviceFrameCounts after = scene.device.frame;
    // Guards the divisions below against a run without iterations.
    const double n = draws > 0 ? static_cast<double>(draws) : 1.0;
    state.counters["draw_calls"] = static_cast<double>(after.drawCalls - before.drawCalls) / n;
    // Render states and stage states are summed: 300 and 100 more over 10 draws would report 40
    // per car.
    state.counters["state_changes"] =
        static_cast<double>(after.renderStates - before.renderStates + after.stageStates - before.stageStates) / n;
}
BENCHMARK(BM_CarDrawPass3)->Arg(10)->Arg(40)->Arg(150);

}  // namespace
