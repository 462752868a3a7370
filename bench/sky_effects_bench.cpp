// The per-frame sky and effects on the recording device: the sky cleared and
// drawn around the eye, a full ring of 8192 tyre-mark segments laid along a
// closed 400-node loop (several marks, as cars lay them), 1024 live smoke
// sprites drawn and aged one tick. Each reports its draw calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "core/colour.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "platform/recording_device.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/render_object.h"
#include "render/screen_modes.h"
#include "render/view.h"
#include "scene/sky.h"
#include "world/skid_marks.h"
#include "world/sprites.h"

namespace {

constexpr int32_t M = 65536;
constexpr int LoopNodes = 400;
constexpr float LoopRadius = 600.0f;

struct EffectsScene {
    RecordingDevice device;
    ViewRecord view{};
    int width = 640;
    int height = 480;

    EffectsScene()
    {
        BuildTrigTables();
        InitIdentityTransform();
        device.logCalls = false;
        RenderShellLink link{};
        link.screenWidth = &width;
        link.screenHeight = &height;
        SetRenderShellLink(link);
        UseGraphicsDevice(&device);
        StartRenderer(1, -1, 0);
        StartGraphics();
        BeginRenderScene();
        CurrentView = &view;
        view.eye = FixVector{0, 0, 2 * M};
        view.fogColour = {190, 200, 215, 0};
        ViewMatrix.Set(FixIdentityMatrix, FixVector{0, 0, 0});
        SkyRes = 2;
    }

    // 32 marks of 256 segments round the loop, each 20 cm wide, one segment
    // a call (a new segment every 8 calls would take 8 x as long to fill).
    void FillRing()
    {
        ClearSkidMarks();
        for (int mark = 0; mark < 32; ++mark) {
            int32_t previous = -1;
            const float lane = static_cast<float>(mark % 8) * 0.5f;
            for (int s = 0; s < SkidRingSize / 32; ++s) {
                const float angle = static_cast<float>(mark * (SkidRingSize / 32) + s) * 6.2831853f / SkidRingSize;
                const float r = LoopRadius + lane;
                const int32_t a[3] = {static_cast<int32_t>(std::lround(r * std::cos(angle) * M)),
                                      static_cast<int32_t>(std::lround(r * std::sin(angle) * M)), 0};
                const int32_t b[3] = {static_cast<int32_t>(std::lround((r + 0.2f) * std::cos(angle) * M)),
                                      static_cast<int32_t>(std::lround((r + 0.2f) * std::sin(angle) * M)), 0};
                const uint16_t node = static_cast<uint16_t>(angle / 6.2831853f * LoopNodes);
                // A new segment each call: the previous one's counter is reset.
                if (previous >= 0) {
                    SkidRing[previous].counter = 0;
                }
                previous = AddSkidMark(a, b, 1.0f, previous, node);
            }
        }
    }

    // Long-lived, so that none dies while the update is timed.
    void FillSprites()
    {
        ClearSprites();
        const uint8_t colour[4] = {200, 200, 200, 255};
        for (int i = 0; i < MaxSprites; ++i) {
            const int32_t at[3] = {(i % 32 - 16) * M / 2, (i / 32 - 16) * M / 2, 10 * M + (i % 7) * M};
            const int32_t velocity[3] = {M / 4, 0, M};
            AddSprite(at, velocity, M / 2, 2 * M, colour, 2000000000);
        }
    }

    int DrawCalls(void (*draw)())
    {
        device.logCalls = true;
        device.ClearLog();
        draw();
        const int calls = static_cast<int>(device.CallsNamed("DrawIndexedTriangles").size());
        device.logCalls = false;
        device.ClearLog();
        return calls;
    }
};

EffectsScene &Scene()
{
    static EffectsScene scene;
    return scene;
}

void DrawFullRing()
{
    DrawSkidMarks(0, 0);
}

void BM_DrawSkidMarksFullRing(benchmark::State &state)
{
    EffectsScene &scene = Scene();
    scene.FillRing();
    state.counters["draw_calls"] = scene.DrawCalls(DrawFullRing);
    for (auto _ : state) {
        DrawSkidMarks(0, 0);
    }
}
BENCHMARK(BM_DrawSkidMarksFullRing)->Unit(benchmark::kMicrosecond);

void BM_DrawSprites1024(benchmark::State &state)
{
    EffectsScene &scene = Scene();
    scene.FillSprites();
    state.counters["draw_calls"] = scene.DrawCalls(DrawSprites);
    for (auto _ : state) {
        DrawSprites();
    }
}
BENCHMARK(BM_DrawSprites1024)->Unit(benchmark::kMicrosecond);

void BM_UpdateSprites1024(benchmark::State &state)
{
    EffectsScene &scene = Scene();
    scene.FillSprites();
    for (auto _ : state) {
        UpdateSprites();
    }
    state.counters["sprites"] = SpriteCount;
}
BENCHMARK(BM_UpdateSprites1024)->Unit(benchmark::kMicrosecond);

void DrawSkyOnce()
{
    ClearToSky(nullptr, 0.7f, 4096.0f, 4096.0f, Colour{150, 160, 200, 0}, Colour{90, 100, 80, 0}, 0);
    DrawSkyModel();
}

void BM_ClearAndDrawSky(benchmark::State &state)
{
    EffectsScene &scene = Scene();
    state.counters["draw_calls"] = scene.DrawCalls(DrawSkyOnce);
    for (auto _ : state) {
        DrawSkyOnce();
    }
}
BENCHMARK(BM_ClearAndDrawSky)->Unit(benchmark::kMicrosecond);

}  // namespace
