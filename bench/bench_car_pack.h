#pragma once

// The race pack of the car step benchmarks: generated cars on the world
// double's flat ground, four abreast 5 m apart, rows 6 m apart from 30 m
// behind the centre (the pack stays on the double's ground, 80 m each way,
// for 1000 ticks), pulling away in first gear and driven by a script of
// throttle ramps, a steering sine and brake pulses.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "core/car_table.h"
#include "core/fixed_math.h"
#include "core/float_math.h"
#include "render/object_file.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_object.h"
#include "vehicle/fix_convert.h"
#include "vehicle/tyre_curves.h"

// The generated car data in `folder`, with the body objects in memory.
struct BenchCarPackData {
    Object3D bodies[BodyCodeCount];
    std::filesystem::path folder;
    bool ready = false;

    explicit BenchCarPackData(std::filesystem::path where) : folder(std::move(where))
    {
        BuildTrigTables();
        BuildTyreCurves();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error || WriteCarDataFiles(folder.string().c_str()) != nullptr) {
            return;
        }
        for (int i = 0; i < BodyCodeCount; i++) {
            InitObject3D(&bodies[i]);
            if (BuildBodyObject(i, &bodies[i]) != 1) {
                return;
            }
            BodyObjects[i] = &bodies[i];
        }
        ready = true;
    }
};

// `count` cars of the generated models in turn (the 20, then again), loaded
// from the data in `data`'s folder; on failure none is left and false.
inline bool LoadPackCars(const BenchCarPackData &data, CarObject *cars[], int count)
{
    // The loader reads data/veh below the current folder; the other
    // benchmarks keep theirs.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(data.folder);
    int loaded = 0;
    for (; loaded < count; loaded++) {
        cars[loaded] = new CarObject();
        CarLoadArguments args;
        if (LoadCarDataFile(cars[loaded], CarTable[loaded % CarModelCount].code, args) != 1) {
            delete cars[loaded];
            break;
        }
    }
    std::filesystem::current_path(home);
    if (loaded == count)
        return true;
    for (int j = 0; j < loaded; j++)
        delete cars[j];
    return false;
}

// The car step benchmarks' generated data, written once per process; when
// it could not be written, `state` is skipped with the reason and null.
inline const BenchCarPackData *StepBenchCarData(benchmark::State &state)
{
    static BenchCarPackData data(std::filesystem::temp_directory_path() / "kzv_car_step_bench");
    if (data.ready)
        return &data;
    state.SkipWithError("the generated car data could not be written");
    return nullptr;
}

// `count` cars of the car step benchmarks' data (see LoadPackCars); on
// failure `state` is skipped with the reason, no car is left and false.
inline bool LoadStepBenchCars(benchmark::State &state, CarObject *cars[], int count)
{
    const BenchCarPackData *data = StepBenchCarData(state);
    if (data == nullptr)
        return false;
    if (LoadPackCars(*data, cars, count))
        return true;
    state.SkipWithError("a generated car did not load");
    return false;
}

inline void PlaceInPack(CarObject &car, int index)
{
    car.Reset(0.0f, 0, 1);
    const int column = index % 4;
    const int row = index / 4;
    car.position.x = MetresToFix(static_cast<float>(column) * 5.0f - 7.5f);
    car.position.y = MetresToFix(-30.0f - static_cast<float>(row) * 6.0f);
    car.predictedPosition = car.position;
    car.engine.StartAtIdle();
    car.fuel = car.tankSize * 0.5f;
    car.autoClutch = 1;
    car.gear = 2;
    car.requestedGear = 2;
    car.lastGear = 2;
}

// Throttle ramps up and down every 4 s; a gentle weave; a brake pulse every
// 3 s. Each car runs the script a little out of phase.
inline void DriveInPack(CarObject &car, int tick, int index)
{
    const int t = (tick + index * 7) % 400;
    const int ramp = t < 200 ? t : 400 - t;
    car.inputs[1] = static_cast<uint16_t>(20000 + ramp * 200);
    const float s = FloatSin(static_cast<float>(tick) * 0.01f * 1.3f + static_cast<float>(index));
    car.inputs[0] = static_cast<uint16_t>(32768 + static_cast<int>(s * 6000.0f));
    car.inputs[2] = (tick % 300) > 270 ? 40000 : 0;
}
