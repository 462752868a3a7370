#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/fixed_math.h"
#include "platform/recording_device.h"
#include "render/lit_colours.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/screen_modes.h"
#include "render/view.h"

// The renderer started on the recording device (its call log off) for a
// screen of the given size, with a scene begun.
inline void StartBenchRenderer(RecordingDevice &device, int *width, int *height)
{
    BuildTrigTables();
    InitIdentityTransform();
    device.logCalls = false;
    RenderShellLink link{};
    link.screenWidth = width;
    link.screenHeight = height;
    SetRenderShellLink(link);
    UseGraphicsDevice(&device);
    StartRenderer(1, -1, 0);
    StartGraphics();
    BeginRenderScene();
}

// The renderer on the recording device (its call log off), in a scene, for
// the benchmarks of the draw paths: a 640 x 480 screen, the current view
// lit by a grey sky and ground and a sun from above and behind the eye.
struct BenchRecordingScene {
    RecordingDevice device;
    ViewRecord view{};
    int width = 640;
    int height = 480;

    void Start()
    {
        StartBenchRenderer(device, &width, &height);

        CurrentView = &view;
        view.groundColour = {90, 90, 90, 0};
        view.skyLight[0] = view.skyLight[1] = view.skyLight[2] = 200;
        view.upView = {0, 65536, 0};
        view.sunDirView = {0, 46341, -46341};
        for (int32_t &level : view.sunLight)
            level = 200;
        UpdateHemisphereLight();
    }
};

// A texture lookup for the benchmarks that draw built objects: every texture
// name gets a plain material of its own, and no texture file is read.
inline Material *BenchPlainMaterial(const char *name, int, int, int, uint8_t *)
{
    constexpr int count = 64;
    static Material materials[count];
    static char names[count][24];
    static int used = 0;
    for (int i = 0; i < used; i++) {
        if (std::strcmp(names[i], name) == 0)
            return &materials[i];
    }
    if (used == count)
        return nullptr;
    std::snprintf(names[used], sizeof(names[0]), "%s", name);
    return &materials[used++];
}
