// One scene pass of the default site with twenty cars on the recording
// device: the twenty computer drivers' race run to a fixed tick after the
// green and held there, so that every iteration draws the same scene. An
// iteration is the frame's mirror pass (into a 512 x 512 target) and the
// driving view of the car in the middle of the field, as the session frame
// runs them. Reports per frame the draw calls and the render and stage
// states that reached the device, the shadow casters and the time of each
// pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/race_object_services.h"
#include "bench_default_track.h"
#include "bench_ai_grid.h"
#include "core/car_table.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "platform/recording_device.h"
#include "race/ai_driver.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "scene/cockpit_view.h"
#include "scene/scene_pass.h"
#include "scene/wheel_octagons.h"
#include "tools/body_objects.h"
#include "tools/car_data_writer.h"
#include "tools/default_textures.h"
#include "tools/knowledge_files.h"
#include "vehicle/car_object.h"
#include "vehicle/tyre_curves.h"
#include "world/map_squares.h"
#include "world/path_follower.h"
#include "world/shared_random.h"
#include "world/start_lights.h"
#include "world/world_messages.h"

namespace {

constexpr int ScenePassBenchCars = 20;
// Ticks after the green at which the race is held (3 s).
constexpr int ScenePassBenchTicks = 300;
constexpr int ScenePassBenchMirrorSide = 512;

// Not constant, because the renderer's link takes the addresses of these two as its screen size.
int ScenePassBenchWidth = 1280;
int ScenePassBenchHeight = 720;

// Owns what the renderer and the race are given by address: the device, the body objects and the
// mirror texture's record pointer. It lives as a function static, so those addresses stay good
// between benchmark calls. The constructor brings up tables, link, device and renderer in that
// order, then Prepare builds the race.
struct ScenePassSetting {
    RecordingDevice device;
    World *world = nullptr;
    Object3D bodies[BodyCodeCount] = {};
    TextureRecord *mirror = nullptr;
    CarObject *viewed = nullptr;
    bool ready = false;

    ScenePassSetting()
    {
        BuildTrigTables();
        InitIdentityTransform();
        BuildTyreCurves();
        InitOctagonTables();
        SetWorldMessagePrinter(nullptr);
        device.logCalls = false;
        RenderShellLink link{};
        link.screenWidth = &ScenePassBenchWidth;
        link.screenHeight = &ScenePassBenchHeight;
        link.logLine = [](const char *) {};
        SetRenderShellLink(link);
        // The three calls report success differently: nonzero, 0 and 1. Evaluation stops at the
        // first failure, and ready then stays false.
        if (!UseGraphicsDevice(&device) || StartRenderer(1, -1, 0) != 0 || StartGraphics() != 1) {
            return;
        }
        GraphicsEnabled = 1;
        // The model node functions are in place before Prepare enters the race with its cars.
        CarServices.createModelNode = CreateModelNode;
        CarServices.deleteModelNode = DeleteModelNode;
        ready = RunInFolder(BenchFolder("kzv_scene_pass_bench"), [this] { return Prepare(); });
    }

    // Runs inside the bench folder, where the data is first written and then read back by relative
    // path. The world is fully loaded before the race is entered, and the race is run on before
    // the view is set. The first failed step returns false, which makes the benchmark skip.
    bool Prepare()
    {
        // Each writer returns null on success, so a non-null result ends the setup.
        if (WriteBodyObjects(".") != nullptr || WriteCarDataFiles(".") != nullptr ||
            WriteDefaultTrack(".") != nullptr || WriteDefaultTextures(".") != nullptr ||
            WriteKnowledgeFiles(".") != nullptr) {
            return false;
        }
        for (int i = 0; i < BodyCodeCount; ++i) {
            InitObject3D(&bodies[i]);
            const std::string path = std::string("data/veh/") + BodyCodes[i] + ".vob";
            if (ReadObjectFile(&bodies[i], nullptr, path.c_str(), 0, nullptr) != 1) {
                return false;
            }
            // The global table points into this struct, so the setting must outlive its users.
            BodyObjects[i] = &bodies[i];
        }
        RegisterPathFollowerFactory();
        // The default site with its graphics.
        const TrackSite &row = SiteTable[DefaultTrackSite];
        world = WorldCreate();
        if (!WorldOpen(world, row.name, row.code, 1, 0, 1, 0, 0)) {
            return false;
        }
        // Loading is done in slices; the empty loop runs them until the step function returns
        // zero.
        while (!WorldLoadStep(world)) {
        }
        CurrentWorld = world;
        SelectConfig(world, 1, 0);
        TrackConfig = 1;
        TrackFlip = 0;
        RegisterRaceObjectServices();
        SetSessionExistsCheck([] { return GameSessionPtr != nullptr ? 1 : 0; });
        if (!EnterAiGridRace(world, ScenePassBenchCars)) {
            return false;
        }
        // The limit of 4000 passes is 40 s of game clock, so a start that never reaches green
        // fails instead of looping forever.
        for (int i = 0; i < 4000 && world->startLightState != StartLightsGreen; ++i) {
            Pass();
        }
        if (world->startLightState != StartLightsGreen) {
            return false;
        }
        // 300 passes of 10 ms make the 3 s. The session is checked before each pass because Pass
        // dereferences it.
        for (int i = 0; i < ScenePassBenchTicks && GameSessionPtr != nullptr; ++i) {
            Pass();
        }
        if (GameSessionPtr == nullptr || RaceObjectPtr == nullptr) {
            return false;
        }
        // The car in the middle of the field, seen from its cockpit.
        viewed = RaceObjectPtr->slots[ScenePassBenchCars / 2].car;
        GameSessionPtr->viewedCar = viewed;
        ViewMode = 3;
        ShadowMode = 1;
        // CreateTexture returns 0 on success and hands the record back through mirror.
        if (CreateTexture("MIRROR~T", ScenePassBenchMirrorSide, ScenePassBenchMirrorSide, RenderFormatX8R8G8B8,
                          &mirror, 1, 1, 1, 0) != 0) {
            return false;
        }
        return viewed != nullptr && mirror != nullptr;
    }

    // One 10 ms tick: the clock moves first, then the session frame runs. The timed loop never
    // calls this, which is what holds the race still.
    static void Pass()
    {
        GameClock += 10;
        SessionFrame(*GameSessionPtr);
    }
};

ScenePassSetting &TheScenePassSetting()
{
    // The race is set up once, on the first call; later calls of the benchmark find it at the same
    // held tick.
    static ScenePassSetting setting;
    return setting;
}

void BM_ScenePassTwentyCars(benchmark::State &state)
{
    ScenePassSetting &s = TheScenePassSetting();
    // The session is a global outside the setting, so it is checked again here before its pointer
    // is used.
    if (!s.ready || GameSessionPtr == nullptr) {
        state.SkipWithError("the race could not be set up");
        return;
    }
    CurrentWorld = s.world;
    GameSession *session = GameSessionPtr;
    // Overwritten in every iteration, as are the caster counts, so the last frame's values are
    // reported; only the two times are summed.
    DeviceFrameCounts counts{};
    double mirrorSeconds = 0.0;
    double drivingSeconds = 0.0;
    int mirrorCasters = 0;
    int drivingCasters = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        BeginRenderScene();
        // The mirror pass into its target.
        const Clock::time_point t0 = Clock::now();
        BeginRenderToTexture(s.mirror, 1);
        // The scene is begun again once the mirror texture is the target, before anything is
        // cleared or drawn into it.
        BeginRenderScene();
        ClearFrame(0xFF8098C0u, ClearTarget | ClearZBuffer);
        SetupCockpitView(session, 1);
        // The middle band of the 512 x 512 target: rows 128 to 383, leaving 128 rows above and
        // below.
        SetViewportRect(0, 128, 512, 256);
        ScenePass.mirrorTexture = s.mirror;
        DrawSceneShadows(1, MirrorHalfAngle);
        // Copied now, because the same field is read again for the driving view below.
        mirrorCasters = ScenePass.lastCasterCount;
        // Leaving the target falls before t1, so its cost counts towards the mirror pass.
        EndRenderToTexture();
        const Clock::time_point t1 = Clock::now();
        // The driving view.
        ClearFrame(0xFF8098C0u, ClearTarget | ClearZBuffer);
        SetupCockpitView(session, 0);
        DrawDrivingViewSegments(session);
        drivingCasters = ScenePass.lastCasterCount;
        const Clock::time_point t2 = Clock::now();
        // Ending the scene and presenting come after t2: they are part of the iteration's time but
        // of neither mirror_ms nor view_ms.
        EndRenderScene();
        PresentFrame();
        // Read only after the present, when the device's last frame is the one just drawn; its
        // counts cover the mirror and driving passes together.
        counts = s.device.lastFrame;
        mirrorSeconds += std::chrono::duration<double>(t1 - t0).count();
        drivingSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["draw_calls"] = counts.drawCalls;
    state.counters["render_states"] = counts.renderStates;
    state.counters["stage_states"] = counts.stageStates;
    state.counters["casters_mirror"] = mirrorCasters;
    state.counters["casters_view"] = drivingCasters;
    // Mean per iteration in milliseconds: 0.5 s summed over 250 iterations gives 2 ms. The test on
    // n avoids dividing by zero.
    state.counters["mirror_ms"] = n > 0.0 ? mirrorSeconds * 1000.0 / n : 0.0;
    state.counters["view_ms"] = n > 0.0 ? drivingSeconds * 1000.0 / n : 0.0;
}
BENCHMARK(BM_ScenePassTwentyCars)->Unit(benchmark::kMillisecond);

}  // namespace
