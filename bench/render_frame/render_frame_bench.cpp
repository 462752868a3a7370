// The frame of the twenty-car race (see race_frame_run.h) measured on the
// OpenGL device in a window and on the recording device (no OpenGL), the
// start-up to the first drawn frame, and the process's peak memory. An
// iteration is one frame with the device's work finished.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/render_frame/race_frame_run.h"
#include "platform/gl_context.h"
#include "tests/test_display.h"

namespace {

int FrameBenchIterations = 300;

std::filesystem::path FrameBenchFolder(const char *name)
{
    return std::filesystem::temp_directory_path() / name;
}

void ReportFrameCounts(benchmark::State &state, const DeviceFrameCounts &c)
{
    state.counters["draws"] = c.drawCalls;
    state.counters["prims"] = c.triangles;
    state.counters["render_states"] = c.renderStates;
    state.counters["stage_states"] = c.stageStates;
    state.counters["tex_binds"] = c.textureBinds;
    state.counters["shader_sets"] = c.shaderSelections;
    state.counters["const_regs"] = c.constantRegisters;
    state.counters["vb_locks"] = c.vertexLocks;
    state.counters["ib_locks"] = c.indexLocks;
    state.counters["tex_locks"] = c.textureLocks;
    state.counters["upload_kb"] = static_cast<double>(c.uploadBytes) / 1024.0;
    state.counters["targets"] = c.targetSwitches;
}

void RunFrameRow(benchmark::State &state, RecordingDevice *recording, int lagPrevent)
{
    const std::filesystem::path home = std::filesystem::current_path();
    if (!race_frame::WriteFolder(KZV_DATAGEN, FrameBenchFolder(recording != nullptr ? "kzv_frame_bench_rec" : "kzv_frame_bench_gl"))) {
        state.SkipWithError("the run folder could not be written");
        return;
    }
    DeviceFrameCounts counts{};
    // The renderer's own counts over the timed frames (OpenGL rows): what
    // the frame costs it in triangles and fragments.
    GlPipelineCounts pipeline{};
    bool counting = false;
    bool counted = false;
    double cpuStart = -1.0;
    double cpuEnd = 0.0;
    race_frame::Current = race_frame::Run{};
    race_frame::Current.recording = recording;
    race_frame::Current.lagPrevent = lagPrevent;
    // Each frame's wall time: on a shared machine the fastest frames and the
    // median say more than the mean.
    std::vector<double> walls;
    std::chrono::steady_clock::time_point last{};
    race_frame::Current.onFrame = [&](const DeviceFrameCounts &frame) {
        const auto now = std::chrono::steady_clock::now();
        if (cpuStart >= 0.0) {
            walls.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        }
        last = now;
        counts = frame;
        if (cpuStart < 0.0) {
            cpuStart = race_frame::ProcessCpuSeconds();
            counting = recording == nullptr && PlatformBeginGlPipelineCounts();
        }
        if (state.KeepRunning()) {
            return true;
        }
        cpuEnd = race_frame::ProcessCpuSeconds();
        counted = counting && PlatformEndGlPipelineCounts(&pipeline);
        return false;
    };
    race_frame::RunProgramToFrame();
    std::error_code error;
    std::filesystem::current_path(home, error);
    if (!race_frame::Current.reached || state.iterations() == 0) {
        state.SkipWithError("the program ended before the frames were timed");
        return;
    }
    ReportFrameCounts(state, counts);
    if (!walls.empty()) {
        std::sort(walls.begin(), walls.end());
        state.counters["min_ms"] = walls.front();
        state.counters["med_ms"] = walls[walls.size() / 2];
    }
    if (counted) {
        const double frames = static_cast<double>(state.iterations());
        state.counters["clip_in"] = static_cast<double>(pipeline.clippingIn) / frames;
        state.counters["clip_out"] = static_cast<double>(pipeline.clippingOut) / frames;
        state.counters["fragments"] = static_cast<double>(pipeline.fragments) / frames;
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["proc_cpu_ms"] = (cpuEnd - cpuStart) * 1000.0 / static_cast<double>(state.iterations());
}

void BM_RenderFrameGl(benchmark::State &state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    RunFrameRow(state, nullptr, static_cast<int>(state.range(0)));
}

void BM_RenderFrameRecording(benchmark::State &state)
{
    RecordingDevice device;
    device.logCalls = false;
    RunFrameRow(state, &device, 1);
}

// Wall time from the program's start to its first presented frame: first in
// a fresh run folder (no texture cache), then a second start in the same one.
void BM_StartToFirstFrame(benchmark::State &state)
{
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no display");
        return;
    }
    const std::filesystem::path home = std::filesystem::current_path();
    double seconds[2] = {0.0, 0.0};
    for (auto _ : state) {
        if (!race_frame::WriteFolder(KZV_DATAGEN, FrameBenchFolder("kzv_frame_bench_start"))) {
            state.SkipWithError("the run folder could not be written");
            break;
        }
        for (double &s : seconds) {
            race_frame::Current = race_frame::Run{};
            race_frame::Current.stopAfterFirstFrame = true;
            race_frame::RunProgramToFrame();
            s = race_frame::Current.firstFrameSeconds;
        }
    }
    std::error_code error;
    std::filesystem::current_path(home, error);
    state.counters["cold_s"] = seconds[0];
    state.counters["warm_s"] = seconds[1];
}

// The process's maximum resident set so far: run after the frame rows, in an
// invocation of its own.
void BM_PeakMemory(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(state.iterations());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void PrintFrameBenchContext()
{
    const char *threads = std::getenv("LP_NUM_THREADS");
    char renderer[128] = "(no display)";
    if (std::getenv("DISPLAY") != nullptr) {
        PlatformProbeGlRenderer(renderer, sizeof(renderer));
    }
    // llvmpipe starts a worker per processor the process may run on.
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int allowed = sched_getaffinity(0, sizeof(usable), &usable) == 0 ? CPU_COUNT(&usable) : 0;
    std::printf("renderer: %s; cores: %u, %d of them usable; llvmpipe threads: %s; window: %d x %d\n", renderer,
                std::thread::hardware_concurrency(), allowed,
                threads != nullptr ? threads : "default (one per usable core, none for one)", race_frame::Width,
                race_frame::Height);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    // A display of its own among those tools/with_display.sh started (or the
    // one in DISPLAY, once no test holds it).
    TakeTestDisplay();
    // The program's sound goes nowhere.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // --frames=N times N frames per frame row (default 300).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            const int frames = std::atoi(argv[i] + 9);
            FrameBenchIterations = frames > 0 ? frames : 1;
        }
    }
    benchmark::RegisterBenchmark("RenderFrame/gl", BM_RenderFrameGl)
        ->ArgName("lag_prevent")
        ->Arg(1)
        ->Arg(0)
        ->Iterations(FrameBenchIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("RenderFrame/recording", BM_RenderFrameRecording)
        ->Iterations(FrameBenchIterations)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("StartToFirstFrame", BM_StartToFirstFrame)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PeakMemory", BM_PeakMemory)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    PrintFrameBenchContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
