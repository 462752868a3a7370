// One frame of the world's draw on the default site, seen from grid slot 0:
// on the recording device, counting what reaches the device per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "bench_default_track.h"
#include "core/fixed_math.h"
#include "platform/recording_device.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "tools/default_textures.h"
#include "world/world_draw.h"
#include "world/world_messages.h"

namespace {

// The shell link takes the addresses of these, not their values, so they have static storage and
// outlast each benchmark's local link.
int BenchScreenWidth = 1280;
int BenchScreenHeight = 720;

// The eye 1.1 m above grid slot 0, looking along the slot's heading.
void ViewFromGridSlot(const World *world)
{
    // Positions are 16.16 fixed point with z up: 72090 / 65536 is the 1.1 m of eye height. The
    // back vector points away from the view direction, so a heading of 0 gives (0, -1, 0) and a
    // view along +y. The view record has to be filled before the matrix is built from it.
    int32_t position[3] = {};
    float heading = 0.0f;
    GetStartPosition(world, position, heading, 0, 0, 0, nullptr);
    const FixVector eye = {position[0], position[1], position[2] + 72090};
    const FixVector back = {static_cast<int32_t>(std::lround(std::sin(heading) * 65536.0f)),
                            static_cast<int32_t>(std::lround(-std::cos(heading) * 65536.0f)), 0};
    InitViewRecord(&MainView, eye, back, 2 * 65536, {0, 0, 65536});
    BuildViewMatrix();
    SetViewWindow(0, 0, BenchScreenWidth, BenchScreenHeight, 0.0f, 0.0f, 2.0f, 1.0f);
}

// Sets up the recording device, loads the site, times the frames and then takes everything down in
// reverse. A failed load skips the loop but still reaches the teardown at the end.
void BM_WorldDrawRecording(benchmark::State &state)
{
    BuildTrigTables();
    SetWorldMessagePrinter(nullptr);
    RecordingDevice device;
    RenderShellLink link{};
    link.screenWidth = &BenchScreenWidth;
    link.screenHeight = &BenchScreenHeight;
    link.logLine = [](const char *) {};
    SetRenderShellLink(link);
    // The steps run in this order and stop at the first failure. Their success values differ:
    // StartRenderer gives 0, StartGraphics gives 1.
    if (!UseGraphicsDevice(&device) || StartRenderer(1, -1, 0) != 0 || StartGraphics() != 1) {
        state.SkipWithError("no recording device");
        return;
    }
    const std::filesystem::path folder = BenchFolder("kzv_world_draw_bench");
    World *world = nullptr;
    const bool opened = RunInFolder(folder, [&] {
        // The track and the textures its surfaces name: without them every
        // surface falls back to one placeholder texture.
        if (WriteDefaultTrack(".") != nullptr || WriteDefaultTextures(".") != nullptr) {
            return false;
        }
        // The default site with its graphics built (combined meshes).
        const TrackSite &row = SiteTable[DefaultTrackSite];
        // Stored in the outer variable before the open is tried, so a world that fails to open is
        // still destroyed below.
        world = WorldCreate();
        if (!WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0)) {
            return false;
        }
        // Each call does part of the load and returns zero while work remains, so the loop body is
        // empty. CurrentWorld is set only once the load is complete.
        while (!WorldLoadStep(world)) {
        }
        CurrentWorld = world;
        return true;
    });
    if (!opened) {
        state.SkipWithError("the default site did not load");
    } else {
        ViewFromGridSlot(world);
        DeviceFrameCounts counts{};
        for (auto _ : state) {
            BeginRenderScene();
            // The list is emptied before every draw, so that no frame starts with entries from the
            // one before.
            ClearAlphaList();
            world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
            EndRenderScene();
            PresentFrame();
            // Taken after the present, which ends the frame. Each pass replaces the counts, so the
            // counters below describe the last frame alone and do not grow with the iterations.
            counts = device.lastFrame;
        }
        state.counters["draw_calls"] = counts.drawCalls;
        state.counters["primitives"] = counts.triangles;
        state.counters["state_changes"] = counts.renderStates + counts.stageStates;
        state.counters["texture_binds"] = counts.textureBinds;
        state.counters["objects"] = world->objectCount;
        state.counters["world_meshes"] = world->worldMeshCount;
    }
    // The world was loaded with its graphics built, so it goes before the graphics are stopped.
    if (world != nullptr) {
        WorldDestroy(world);
        CurrentWorld = nullptr;
    }
    StopGraphics();
    // The device is a local of this function and must be deselected before it goes out of scope.
    UseGraphicsDevice(nullptr);
    SetRenderShellLink(RenderShellLink{});
}
BENCHMARK(BM_WorldDrawRecording)->Unit(benchmark::kMicrosecond);

// These are also passed to the link by address and so need static storage.
int GlBenchWindowed = 1;
int GlBenchNoDraw = 0;

// The same frame on the OpenGL device in a 1280 x 720 window (Mesa's
// software driver under Xvfb, no wait for the vertical blank): the clear,
// the world's draw and the present, which waits until the frame is done.
void BM_WorldDrawGl(benchmark::State &state)
{
    const char *display = std::getenv("DISPLAY");
    // An unset and an empty DISPLAY are treated alike, and both leave before anything has been
    // started.
    if (display == nullptr || display[0] == 0) {
        state.SkipWithError("no display");
        return;
    }
    BuildTrigTables();
    InitIdentityTransform();
    SetWorldMessagePrinter(nullptr);
    RenderShellLink link{};
    link.screenWidth = &BenchScreenWidth;
    link.screenHeight = &BenchScreenHeight;
    link.windowed = &GlBenchWindowed;
    link.noDrawFlag = &GlBenchNoDraw;
    link.logLine = [](const char *) {};
    SetRenderShellLink(link);
    bool started = false;
    if (UseGraphicsDevice(nullptr) && StartRenderer(1, -1, 0) == 0 &&
        PlatformCreateWindow(false, PlatformRect{0, 0, BenchScreenWidth, BenchScreenHeight})) {
        // Handles window events for about 300 ms, in rounds 10 ms apart, before graphics start on
        // the new window.
        const uint32_t start = PlatformTimeMs();
        for (PlatformEvent event; PlatformTimeMs() - start < 300;) {
            while (PlatformPollEvent(&event)) {
            }
            PlatformSleepMs(10);
        }
        started = StartGraphics() == 1;
    }
    const std::filesystem::path folder = BenchFolder("kzv_world_draw_gl_bench");
    World *world = nullptr;
    // When the start-up failed, the && keeps the folder work from running at all. The world then
    // stays null and the teardown passes over it.
    const bool opened = started && RunInFolder(folder, [&] {
        if (WriteDefaultTrack(".") != nullptr || WriteDefaultTextures(".") != nullptr) {
            return false;
        }
        const TrackSite &row = SiteTable[DefaultTrackSite];
        world = WorldCreate();
        if (!WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0)) {
            return false;
        }
        while (!WorldLoadStep(world)) {
        }
        CurrentWorld = world;
        return true;
    });
    if (!opened) {
        state.SkipWithError(started ? "the default site did not load" : "no OpenGL device");
    } else {
        ViewFromGridSlot(world);
        for (auto _ : state) {
            BeginRenderScene();
            // The frame's colour and depth are cleared here as part of the timed work; the
            // recording benchmark has no such call.
            ClearFrame(0xFF4060A0u, ClearTarget | ClearZBuffer);
            ClearAlphaList();
            world->Draw(0, nullptr, 0, nullptr, 0, 0, nullptr);
            EndRenderScene();
            PresentFrame();
        }
        state.counters["objects"] = world->objectCount;
        state.counters["world_meshes"] = world->worldMeshCount;
    }
    if (world != nullptr) {
        WorldDestroy(world);
        CurrentWorld = nullptr;
    }
    // Graphics are stopped only if they started. The video shutdown runs either way, because the
    // window may exist even though StartGraphics failed.
    if (started) {
        StopGraphics();
    }
    PlatformStopVideo();
    SetRenderShellLink(RenderShellLink{});
}
// A frame may take milliseconds, so a minimum of two seconds gathers enough of them: at 20 ms
// each, about 100.
BENCHMARK(BM_WorldDrawGl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
