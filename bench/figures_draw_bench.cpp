// The people beside the track on the default site, seen from the main
// straight facing the grandstand: one frame of every crowd and figure
// object's draw on the recording device (the figures are skinned on the
// CPU). The default humans are generated and loaded with their drawables.
#include <benchmark/benchmark.h>

#include "bench_default_track.h"
#include "core/fixed_math.h"
#include "core/shell_globals.h"
#include "platform/recording_device.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "scene/human_file.h"
#include "tools/default_human.h"
#include "tools/default_textures.h"
#include "world/figure_object.h"
#include "world/shared_random.h"
#include "world/world_draw.h"
#include "world/world_messages.h"

namespace {

// Not const, because the shell link takes their addresses.
int FiguresScreenWidth = 1280;
int FiguresScreenHeight = 720;

// The eye 2.5 m up beside the main straight, looking along -x at the stand.
void ViewFacingTheStand()
{
    // In 16.16 fixed point this is (-6, 300, 2.5) m; the height multiplies before it halves, as 5
    // / 2 in integers would give 2 m.
    const FixVector eye = {-6 * 65536, 300 * 65536, 5 * 65536 / 2};
    InitViewRecord(&MainView, eye, {65536, 0, 0}, 2 * 65536, {0, 0, 65536});
    BuildViewMatrix();
    SetViewWindow(0, 0, FiguresScreenWidth, FiguresScreenHeight, 0.0f, 0.0f, 2.0f, 1.0f);
    LodDistanceFactor = 1.0f;
    ViewZoomFactor = 1.0f;
}

// Sets up the renderer on a recording device, generates and loads the site in a bench folder, then
// times whole frames in which just the crowd and figure objects are drawn. The teardown after the
// loop also runs when loading failed.
void BM_FiguresDrawRecording(benchmark::State &state)
{
    BuildTrigTables();
    InitIdentityTransform();
    SetWorldMessagePrinter(nullptr);
    RecordingDevice device;
    RenderShellLink link{};
    link.screenWidth = &FiguresScreenWidth;
    link.screenHeight = &FiguresScreenHeight;
    link.logLine = [](const char *) {};
    SetRenderShellLink(link);
    // The steps run in this order and stop at the first failure. Success is 0 from StartRenderer
    // but 1 from StartGraphics.
    if (!UseGraphicsDevice(&device) || StartRenderer(1, -1, 0) != 0 || StartGraphics() != 1) {
        state.SkipWithError("no recording device");
        return;
    }
    const int savedGraphics = GraphicsEnabled;
    GraphicsEnabled = 1;
    const std::filesystem::path folder = BenchFolder("kzv_figures_draw_bench");
    World *world = nullptr;
    // The writers and the loaders take relative paths, so writing and loading both happen within
    // the bench folder.
    const bool opened = RunInFolder(folder, [&] {
        // The writers return null on success, so a non-null result means failure. The humans are
        // loaded last, once their file has been written.
        if (WriteDefaultTrack(".") != nullptr || WriteDefaultTextures(".") != nullptr ||
            WriteHumanFile(".") != nullptr || !Humans.Load(nullptr)) {
            return false;
        }
        const TrackSite &row = SiteTable[DefaultTrackSite];
        world = WorldCreate();
        if (!WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0)) {
            return false;
        }
        // The site loads in steps; the empty loop runs until a step reports that it is done.
        while (!WorldLoadStep(world)) {
        }
        CurrentWorld = world;
        // A fixed seed set just before the figures are created, so that each run starts the shared
        // generator from the same value.
        SharedRandom = 1234;
        world->CreateFigures();
        return true;
    });
    if (!opened) {
        state.SkipWithError("the default site or its humans did not load");
    } else {
        ViewFacingTheStand();
        int figures = 0;
        for (int i = 0; i < world->objectCount; ++i) {
            const int type = world->objects[i]->GetType();
            if (type == ObjectCrowd) {
                // A crowd is one object with many figures: a crowd of 40 and two single figures
                // count as 42.
                figures += static_cast<CrowdObject *>(world->objects[i])->figureCount;
            } else if (type == ObjectFigure) {
                ++figures;
            }
        }
        DeviceFrameCounts counts{};
        for (auto _ : state) {
            BeginRenderScene();
            for (int i = 0; i < world->objectCount; ++i) {
                // The walk over all objects and the type test are timed along with the drawing, as
                // are the scene's begin, end and present.
                const int type = world->objects[i]->GetType();
                if (type == ObjectCrowd || type == ObjectFigure) {
                    world->objects[i]->Draw();
                }
            }
            EndRenderScene();
            PresentFrame();
            // Read after PresentFrame, when the frame is complete; the counters below report the
            // last iteration's frame.
            counts = device.lastFrame;
        }
        state.counters["figures"] = figures;
        state.counters["draw_calls"] = counts.drawCalls;
        state.counters["primitives"] = counts.triangles;
    }
    // Tests the world itself and not the opened flag: the world is still null if a writer failed,
    // but exists if WorldOpen did. The figures are released before the world that holds them.
    if (world != nullptr) {
        world->ReleaseFigures();
        WorldDestroy(world);
        CurrentWorld = nullptr;
    }
    Humans.Free();
    GraphicsEnabled = savedGraphics;
    StopGraphics();
    // The device is a local of this function, so the graphics layer has to let go of it before the
    // return, and after StopGraphics has finished with it.
    UseGraphicsDevice(nullptr);
    SetRenderShellLink(RenderShellLink{});
}
BENCHMARK(BM_FiguresDrawRecording)->Unit(benchmark::kMicrosecond);

}  // namespace
