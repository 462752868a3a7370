#pragma once

class LightMapSet;
class World;

// The environment texture that lights the cars: made from the path's light
// map of the selected light scheme, or flat when there is none.
extern LightMapSet *EnvironmentTexture;

// When the program draws: the old set released, then a set built from the
// light map of the path with nodes for the selected scheme (page 512, block
// 32), or the flat texture when that map is empty or missing.
void CreateEnvironmentTexture(const World *world);
// When the program draws: 8 x 8 texels of half the view's ambient light
// (each channel at most 255).
void CreateFlatEnvironmentTexture();
// Releases the set when one exists; harmless when none does.
void ReleaseEnvironmentTexture();
// Forgets the set without releasing it (its pages went with the device).
void ClearWorldEnvironmentPointer();
