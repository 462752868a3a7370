// The instruments of one car on the recording device with the generated
// font: the dashboard painted into the clock target (a dial dashboard and a
// digital one) and the on-screen dashboard of the head-up display.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_font_device.h"
#include "render/standard_textures.h"
#include "scene/dashboards.h"
#include "tools/car_dashboards.h"
#include "ui/text_batch.h"

namespace {

int DashScreenWidth = 1024;
int DashScreenHeight = 768;

// Car `model` of the default set at 5500 rpm and 30 m/s in third gear.
InstrumentCar DashBenchCar(int model)
{
    InstrumentCar car{};
    const std::vector<uint8_t> block = BuildDashboardBlock(model, 1, 0x40000);
    car.dashType = static_cast<uint8_t>(DefaultDashType(model));
    std::memcpy(&car.dashFlags, block.data(), 4);
    std::memcpy(car.dashData, block.data() + 4, DashDataBytes);
    std::memcpy(car.modelCode, "ZHA", 4);
    car.gearIndex = 4;
    car.gearCount = 7;
    car.lightsFitted = 0x3ff;
    car.tcFactor = 1.0f;
    car.absFitted = 1;
    car.idleSpeed = 100.0f;
    car.maxSpeed = 750.0f;
    car.shiftSpeedA = 720.0f;
    car.shiftSpeedB = 675.0f;
    car.engineSpeed = car.engineDisplaySpeed = 576.0f;
    car.running = 1;
    car.displaySpeed = 30.0f;
    car.fullScaleSpeed = 65.0f;
    car.fuel = 25.0f;
    car.tankSize = 40.0f;
    car.distance = static_cast<int64_t>(12345) << 16;
    return car;
}

void BM_DrawDashboard(benchmark::State &state)
{
    BenchFontDevice font;
    if (const char *error = font.Start("kzv_dash_bench", &DashScreenWidth, &DashScreenHeight)) {
        state.SkipWithError(error);
        return;
    }
    if (StandardMaterials.clock == nullptr) {
        LoadStandardTextures();
    }
    SetupDashGauges();
    const InstrumentCar car = DashBenchCar(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawDashboard(car, 60.0f));
    }
}
// Car 0 has a dial dashboard (type 1), car 15 a digital one (type 4).
BENCHMARK(BM_DrawDashboard)->Arg(0)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_DrawHudDashboard(benchmark::State &state)
{
    BenchFontDevice font;
    if (const char *error = font.Start("kzv_hud_dash_bench", &DashScreenWidth, &DashScreenHeight)) {
        state.SkipWithError(error);
        return;
    }
    SetupDashGauges();
    const InstrumentCar car = DashBenchCar(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawHudDashboard(car, 1.0f));
        state.PauseTiming();
        DrawTextLayer();
        DrawTextLayerFinal();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DrawHudDashboard)->Unit(benchmark::kMicrosecond);

}  // namespace
