/*
 * Sets the device's fog from the world's selected light scheme and clears it again. The first call
 * returns 0 without touching the device if there is nothing to show.
 */
#include "world/scene_fog.h"

#include "render/device_resources.h"
#include "render/material.h"
#include "render/render_device.h"
#include "world/light_scheme.h"
#include "world/world.h"

int SwitchSceneFogOn(const World *world)
{
    if (!RenderDevice.FogEnabled || world == nullptr || world->lightSchemes == nullptr ||
        world->lightSchemeIndex < 0 || world->lightSchemeIndex >= world->lightSchemeCount) {
        return 0;
    }
    const LightScheme &scheme = world->lightSchemes[world->lightSchemeIndex];
    const Colour &c = scheme.fogColour;
    // Red goes in bits 16 to 23, green in 8 to 15 and blue in the lowest eight.
    const uint32_t colour = (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) | c.blue;
    EnableFog(1);
    SetFogRange(colour, SceneFogStart, scheme.fogEnd);
    return 1;
}

void SwitchSceneFogOff()
{
    EnableFog(0);
}
