/*
 * Keeps one owned global set in step with the world being drawn. Both builders return early when
 * the program does not draw, and otherwise release the old set before BuildSet allocates the next.
 * The path's map is tried first and the flat texture is the fallback, so either builder leaves a
 * set behind whenever it gets past that early return.
 */
#include "world/environment_texture.h"

#include <algorithm>
#include <cstdint>

#include "core/shell_globals.h"
#include "render/light_maps.h"
#include "render/view.h"
#include "world/path.h"
#include "world/world.h"

LightMapSet *EnvironmentTexture = nullptr;

namespace {

constexpr int EnvironmentPageSide = 512;
constexpr int EnvironmentBlock = 32;
constexpr int FlatSide = 8;

bool Draws()
{
    return GraphicsEnabled && DedicatedMode == DedicatedNone;
}

// Overwrites the global pointer without looking at it, so callers must have released the previous
// set first or it leaks.
void BuildSet(int width, int height, const uint32_t *words)
{
    EnvironmentTexture = new LightMapSet();
    EnvironmentTexture->Build(0, width, height, reinterpret_cast<const uint8_t *>(words), EnvironmentPageSide,
                              EnvironmentBlock);
}

}  // namespace

void CreateFlatEnvironmentTexture()
{
    if (!Draws()) {
        return;
    }
    ReleaseEnvironmentTexture();
    const Colour &ambient = CurrentView->skyColour;
    // The cap keeps a large channel from spilling into its neighbour's byte: 300 gives 150, while
    // 600 would give 300 and is held at 255.
    auto half = [](int value) { return static_cast<uint32_t>(std::min(255, value / 2)); };
    // Bytes R, G, B, A in memory.
    const uint32_t word = half(ambient.red) | (half(ambient.green) << 8) | (half(ambient.blue) << 16) | 0xff000000u;
    uint32_t words[FlatSide * FlatSide];
    std::fill(words, words + FlatSide * FlatSide, word);
    BuildSet(FlatSide, FlatSide, words);
}

void CreateEnvironmentTexture(const World *world)
{
    if (!Draws()) {
        return;
    }
    ReleaseEnvironmentTexture();
    const Path *path = world != nullptr ? world->pathWithNodes : nullptr;
    // With no world the index is -1, which fails the range test below and leads to the flat
    // texture.
    const int scheme = world != nullptr ? world->lightSchemeIndex : -1;
    if (path != nullptr && path->nodeCount > 0 && path->lightMaps != nullptr && scheme >= 0 &&
        scheme < path->lightMapCount) {
        const PathLightMap &map = path->lightMaps[scheme];
        if (map.width != 0 && map.height != 0 && map.words != nullptr) {
            BuildSet(static_cast<int>(map.width), static_cast<int>(map.height), map.words);
            return;
        }
    }
    CreateFlatEnvironmentTexture();
}

void ReleaseEnvironmentTexture()
{
    if (EnvironmentTexture != nullptr) {
        EnvironmentTexture->Release();
        delete EnvironmentTexture;
        EnvironmentTexture = nullptr;
    }
}

void ClearWorldEnvironmentPointer()
{
    EnvironmentTexture = nullptr;
}
