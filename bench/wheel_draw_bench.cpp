// One wheel of a generated car drawn each frame: 24 segments, squash on
// (the tyre pressed 1 cm into flat ground, a side shift of 2 cm), sidewall
// row 1, into the auxiliary batches of the recording device. Reports the
// vertices and triangles of one call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "render/geometry_batch.h"
#include "render/lit_colours.h"
#include "render/object_file.h"
#include "render/view.h"
#include "scene/rim_models.h"
#include "scene/wheel_draw.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/car_wheel.h"
#include "vehicle/tyre_curves.h"

#include "bench_recording_scene.h"

namespace {

// The constructor does all the set-up and sets ready as its last act, so any early return on a
// failed step leaves it false. The benchmarks test ready before touching car, which is still null
// when the files or bodies failed.
struct WheelScene {
    BenchRecordingScene scene;
    Object3D bodies[BodyCodeCount];
    CarObject *car = nullptr;
    CarWheel wheel;
    // The matrix turns two axes about and keeps the third, so its determinant is +1: a half turn,
    // not a mirror image.
    WheelPlacement placement = {{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f}, {0.8f, -0.3f, 6.0f}};
    bool ready = false;

    WheelScene()
    {
        scene.Start();
        BuildTyreCurves();
        // With an identity view at the origin, world and view coordinates are the same, so the
        // placement's centre needs no conversion.
        ViewMatrix.Set(FixIdentityMatrix, FixVector{0, 0, 0});

        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kzv_wheel_draw_bench";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // A null result from WriteCarDataFiles counts as success; any string ends the set-up.
        if (error || WriteCarDataFiles(folder.string().c_str()) != nullptr)
            return;
        for (int i = 0; i < BodyCodeCount; i++) {
            InitObject3D(&bodies[i]);
            if (BuildBodyObject(i, &bodies[i]) != 1)
                return;
            // The global table keeps pointers into this struct, so the scene must outlive every
            // use of BodyObjects. The static in TheScene gives it that lifetime.
            BodyObjects[i] = &bodies[i];
        }
        // The loader is given only a car code, so the generated folder is made current for the
        // call. The old directory comes back before the result is tested, so a failed load does
        // not leave the process in the temporary folder.
        const std::filesystem::path home = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        car = new CarObject();
        CarLoadArguments args;
        const int loaded = LoadCarDataFile(car, CarTable[0].code, args);
        std::filesystem::current_path(home);
        if (loaded != 1)
            return;
        // This is the same axle both benchmarks draw. The tyre profile is computed first, and the
        // rim profile is not tried when that fails.
        RimData &rim = car->axles[1];
        if (!ComputeTyreProfile(rim, rim.hubOffset, car->vehicleClass == 0 ? 1 : 0) ||
            !BuildRimProfile(rim, car->curve, car->vehicleClass == 0 ? 1 : 0, car->vehicleClass == 10 ? 1 : 0, 0))
            return;
        wheel.inContact = 1;
        wheel.flat = 0;
        wheel.side = 1.0f;
        wheel.latDeflection = 0.02f;
        // The contact point lies straight below the centre, 1 cm nearer than the unloaded radius.
        // With a radius of 0.30 the height is -0.3 - 0.30 + 0.01 = -0.59, which leaves 0.29
        // between centre and ground.
        wheel.contactPoint[0] = placement.centre[0];
        wheel.contactPoint[1] = placement.centre[1] - rim.outerRadius + 0.01f;
        wheel.contactPoint[2] = placement.centre[2];
        wheel.tyreProbe.currentNormal[1] = 1.0f;
        ready = true;
    }
};

WheelScene &TheScene()
{
    // Built on the first call and then shared by both benchmarks, so the file writing and loading
    // happen once and outside the timed loops.
    static WheelScene scene;
    return scene;
}

void BM_DrawWheelGeometry(benchmark::State &state)
{
    WheelScene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("the generated car's wheel could not be made");
        return;
    }
    const RimData &rim = scene.car->axles[1];
    constexpr int Segments = 24;
    // The same segment count and sidewall row must go to the draw call below, since these counts
    // size the batches it fills.
    const WheelDrawCounts counts = WheelGeometryCounts(rim, Segments, 1, 0);
    uint32_t vertices = 0, triangles = 0;
    for (auto _ : state) {
        BeginAuxBatch(nullptr, counts.vertices, counts.triangles);
        BeginAuxBlendBatch(nullptr, counts.blendVertices, counts.blendTriangles);
        benchmark::DoNotOptimize(
            DrawWheelGeometry(scene.wheel, *scene.car, scene.placement, 0.0f, rim, 1, 1, 0, Segments, 0, 0));
        // Read between the draw and the flush, while the batches still hold this wheel. Each pass
        // overwrites the last, so the counters report one call and not a sum.
        vertices = AuxBatch.vertexCount + AuxBlendBatch.vertexCount;
        triangles = AuxBatch.triangleCount + AuxBlendBatch.triangleCount;
        FlushAuxBatches();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_DrawWheelGeometry);

// As a car pass draws them: 16 wheels into batches begun once, one flush;
// items are wheels.
void BM_DrawWheelGeometrySixteen(benchmark::State &state)
{
    WheelScene &scene = TheScene();
    if (!scene.ready) {
        state.SkipWithError("the generated car's wheel could not be made");
        return;
    }
    const RimData &rim = scene.car->axles[1];
    constexpr int Segments = 24;
    constexpr uint32_t Wheels = 16;
    const WheelDrawCounts counts = WheelGeometryCounts(rim, Segments, 1, 0);
    for (auto _ : state) {
        // The room for one wheel is multiplied by 16, because all the wheels go in before the
        // single flush.
        BeginAuxBatch(nullptr, counts.vertices * Wheels, counts.triangles * Wheels);
        BeginAuxBlendBatch(nullptr, counts.blendVertices * Wheels, counts.blendTriangles * Wheels);
        for (uint32_t w = 0; w < Wheels; w++)
            benchmark::DoNotOptimize(
                DrawWheelGeometry(scene.wheel, *scene.car, scene.placement, 0.0f, rim, 1, 1, 0, Segments, 0, 0));
        FlushAuxBatches();
    }
    // Counting 16 items per iteration makes the reported rate one per wheel, comparable with the
    // single-wheel benchmark.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Wheels);
}
BENCHMARK(BM_DrawWheelGeometrySixteen);

}  // namespace
