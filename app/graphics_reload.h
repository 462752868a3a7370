#pragma once

// After the render resources were released (light scheme change, graphics
// option change, track unloaded): the standard textures and the track's
// graphics made again. The loop sound is stopped around it and nothing
// more is drawn in the current pass.
void ReloadGraphicsResources();
// Registers ReloadGraphicsResources as the world's graphics reload.
void RegisterGraphicsReload();
