/*
 * Turns the selected light scheme's sky name into the world's four sky handles and answers which
 * of them fits the current Modulate2xOn setting. LoadSkyTextures is the full path: it empties the
 * handles, loads the sky picture twice, takes the ambient colour from it, then fills the two
 * environment handles, the last through LoadEnvironmentPicture. RebuildSkyTexture instead refills
 * the existing texture record, so the materials pointing at it stay valid. The sky loads work by
 * changing the global texture options for a short time, which SkyLoadOptions puts back.
 */
#include "world/sky_textures.h"

#include <cstdio>
#include <cstring>

#include "core/card_config.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "platform/file_system.h"
#include "render/device_resources.h"
#include "render/material.h"
#include "render/render_device.h"
#include "render/standard_textures.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "world/light_scheme.h"
#include "world/world.h"
#include "world/world_messages.h"

namespace {

const LightScheme *SelectedScheme(const World &world)
{
    // The index is checked on each call, so a null result covers both a world without schemes and
    // an index out of range.
    if (world.lightSchemes == nullptr || world.lightSchemeCount <= 0 || world.lightSchemeIndex < 0 ||
        world.lightSchemeIndex >= world.lightSchemeCount) {
        return nullptr;
    }
    return &world.lightSchemes[world.lightSchemeIndex];
}

// The scheme's sky name as a string (the record holds 16 bytes, maybe
// without a terminating zero).
void SkyName(const LightScheme &scheme, char out[17])
{
    std::memcpy(out, scheme.skyName, 16);
    out[16] = 0;
}

bool FileThere(const char *path)
{
    FILE *file = PlatformOpenFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Pictures are loaded only where they can be drawn: with graphics and a
// device.
bool CanDrawPictures()
{
    return GraphicsEnabled && DedicatedMode == DedicatedNone && RenderDevice.Device != nullptr;
}

Material *LoadSkyMaterial(const char *name, int flag)
{
    return GetTextureMaterial(name, flag, 0, 1, 0, 0, nullptr);
}

// The texture options of the sky pictures, set around their loads: never
// compressed (DXT blocks band a smooth sky, and no cache file is written),
// 32 bits a pixel when "Sky Res " is above 1, else 16.
class SkyLoadOptions {
public:
    // The old values are saved in the initialiser list, before the body overwrites the globals.
    SkyLoadOptions() : compress(CompressTextures), fullColour(FullColourTextures)
    {
        CompressTextures = 0;
        FullColourTextures = SkyRes > 1 ? 1 : 0;
    }
    // Runs on every way out of the enclosing scope, so an early return cannot leave the sky's
    // options set for other textures.
    ~SkyLoadOptions()
    {
        CompressTextures = compress;
        FullColourTextures = fullColour;
    }
    // A copy would write the saved options back a second time, at the end of its own life.
    SkyLoadOptions(const SkyLoadOptions &) = delete;
    SkyLoadOptions &operator=(const SkyLoadOptions &) = delete;

private:
    int compress;
    int fullColour;
};

}  // namespace

int LoadSkyTextureFile(const World &world, char *out, int outSize)
{
    const LightScheme *scheme = SelectedScheme(world);
    if (scheme == nullptr || scheme->skyName[0] == 0 || out == nullptr || outSize <= 0) {
        return 0;
    }
    char sky[17];
    SkyName(*scheme, sky);
    // A full 16-character sky name gives 18 characters and the terminating zero, hence the 19
    // bytes a caller must offer; a smaller buffer gets a cut name.
    std::snprintf(out, static_cast<size_t>(outSize), "%s_E", sky);
    char path[64];
    std::snprintf(path, sizeof(path), "data\\pic\\%s.raw", out);
    // Only the file's presence is tested. The caller gets the bare name, without folder or
    // extension.
    if (FileThere(path)) {
        return 1;
    }
    // A compressed file counts only where the device can use it; otherwise the picture is reported
    // as missing.
    if (DxtSupported) {
        std::snprintf(path, sizeof(path), "data\\dds\\%s.dds", out);
        if (FileThere(path)) {
            return 1;
        }
    }
    char line[64];
    std::snprintf(line, sizeof(line), "%s %s", "Can't open :", out);
    WorldPrintMessage(line, ColourSalmon);
    return 0;
}

bool HasOwnSkyTexture(const World &world)
{
    const Material *sky = world.skyTextures[0];
    return sky != nullptr && sky != StandardMaterials.plainDefault && sky != DefaultMaterial;
}

void LoadEnvironmentPicture(World &world)
{
    world.skyTextures[3] = nullptr;
    world.defaultTexture = nullptr;
    if (SelectedScheme(world) != nullptr && CanDrawPictures()) {
        char name[24];
        if (LoadSkyTextureFile(world, name, sizeof(name))) {
            world.skyTextures[3] = LoadSkyMaterial(name, 0);
        }
    }
    // A material can exist without a usable picture, so each level is checked before its record
    // becomes the world's default.
    if (world.skyTextures[3] != nullptr && world.skyTextures[3]->texture != nullptr &&
        world.skyTextures[3]->texture->texture != 0) {
        world.defaultTexture = world.skyTextures[3]->texture;
    }
    // Runs even when nothing was loaded, so that the track also follows a change to null.
    RefreshTrackDefaultTexture();
}

void LoadSkyTextures(World &world)
{
    for (Material *&handle : world.skyTextures) {
        handle = nullptr;
    }
    world.defaultTexture = nullptr;
    // The cast is needed because the scheme's ambientColour is written below.
    LightScheme *scheme = world.lightSchemes != nullptr ? const_cast<LightScheme *>(SelectedScheme(world)) : nullptr;
    if (scheme == nullptr || !CanDrawPictures() || scheme->skyName[0] == 0) {
        return;
    }
    char sky[17];
    SkyName(*scheme, sky);
    {
        // The block ends the sky options before the environment pictures load, so those use the
        // ordinary texture settings.
        const SkyLoadOptions options;
        world.skyTextures[0] = LoadSkyMaterial(sky, 0);
        ReportTextureError(world.skyTextures[0], sky);
        world.skyTextures[1] = LoadSkyMaterial(sky, 1);
        // Without this test a substitute material's average would replace the scheme's ambient
        // colour.
        if (HasOwnSkyTexture(world) && world.skyTextures[0]->texture != nullptr) {
            const uint8_t *average = world.skyTextures[0]->texture->averageColour;
            SetColourBytes(&scheme->ambientColour, average[0], average[1], average[2]);
        }
    }
    char name[24];
    if (LoadSkyTextureFile(world, name, sizeof(name))) {
        world.skyTextures[2] = LoadSkyMaterial(name, 1);
    }
    LoadEnvironmentPicture(world);
}

void RebuildSkyTexture(World &world)
{
    if (SelectedScheme(world) == nullptr) {
        return;
    }
    const Material *one = world.skyTextures[0];
    const Material *two = world.skyTextures[1];
    // Refilling one record serves both handles only if they share it, and without a load path
    // there is no file to read again.
    if (one == nullptr || two == nullptr || one->texture == nullptr || one->texture != two->texture ||
        one->texture->loadPath[0] == 0) {
        return;
    }
    // The record stays where both materials point; only its picture is made
    // again from the file, in the depth the option now asks for.
    TextureRecord *record = one->texture;
    char path[TextureLoadPathSize];
    char name[TextureNameSize];
    // Copies keep the path and name independent of the record while it is released and filled
    // again.
    std::snprintf(path, sizeof(path), "%s", record->loadPath);
    std::snprintf(name, sizeof(name), "%s", record->name);
    ReleaseTextureInterface(record);
    const SkyLoadOptions options;
    TextureRecord *loaded = nullptr;
    if (LoadTextureFile(path, &loaded, name, record->lodClass, record->useStamp) != 0) {
        ReportTextureError(nullptr, name);
    }
}

void ChangeSkyRes(int newValue)
{
    // SkyRes must be set before the rebuild, which reads it for the depth: 5 is held to 2 and
    // loads 32 bits, -1 becomes 0 and loads 16.
    SkyRes = newValue < 0 ? 0 : newValue > 2 ? 2 : newValue;
    if (CurrentWorld != nullptr) {
        RebuildSkyTexture(*CurrentWorld);
    }
}

void ReloadWorldSkyAndColours(World &world)
{
    LoadSkyTextures(world);
    world.colours.LoadAllTextures();
}

Material *CurrentWorldSkyMaterial()
{
    const World *world = CurrentWorld;
    return world != nullptr ? world->skyTextures[Modulate2xOn ? 1 : 0] : nullptr;
}

Material *CurrentWorldEnvironmentMaterial()
{
    const World *world = CurrentWorld;
    // The order is the reverse of the sky pair: index 2 was loaded with flag 1, index 3 with flag
    // 0.
    return world != nullptr ? world->skyTextures[Modulate2xOn ? 2 : 3] : nullptr;
}

TextureRecord *CurrentWorldDefaultTexture()
{
    const World *world = CurrentWorld;
    return world != nullptr ? world->defaultTexture : nullptr;
}
