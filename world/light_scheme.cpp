/*
 * Reads a world's light scheme records, switches between them and turns the chosen one into
 * fixed-point light for the current view. ReadLightScheme fills a record from the stream, and
 * SelectLightScheme moves the world's scheme index and runs the sound and graphics hooks around
 * the change. ApplyLightScheme takes the scheme at that index and writes sun, sky, ground and fog
 * values to CurrentView. The hooks are file-wide pointers that start null, so schemes can change
 * without audio or a reload registered.
 */
#include "world/light_scheme.h"
#include "core/shell_globals.h"
#include "world/environment_texture.h"
#include "render/render_device.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/translation_table.h"
#include "core/data_stream.h"
#include "core/float_math.h"
#include "render/lit_colours.h"
#include "render/view.h"
#include "world/environment_texture.h"
#include "world/sky_textures.h"
#include "world/world.h"

namespace {

constexpr float Pi = 3.14159265f;
constexpr int ExtraNameSkipA = 12;
constexpr int ExtraNameSkipB = 16;

LoopSoundHooks SoundHooks = {nullptr, nullptr};

constexpr TextId WeatherTexts[WeatherCount] = {Text_3g_wth_clea, Text_3g_wth_clou, Text_3g_wth_over};

constexpr TextId TimeOfDayTexts[TimeOfDayCount] = {
    Text_3g_dt_dawn_, Text_3g_dt_sunri, Text_3g_dt_morni, Text_3g_dt_day__,
    Text_3g_dt_after, Text_3g_dt_sunse, Text_3g_dt_dusk_, Text_3g_dt_night,
};

// Rounds in degrees, then converts back: 0.5 radians is 28.65 degrees, becomes 29 and returns as
// about 0.506.
float RoundToWholeDegree(float radians)
{
    const float degrees = std::round(radians * (180.0f / Pi));
    return degrees * (Pi / 180.0f);
}

int32_t RoundFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

// Adds ambient and sun light on one base channel, sunZ being the 16.16 upward part of the sun
// direction. Base 100, ambient 200, sun 100 and sunZ 65536 give 100 * 255 + 10000 = 35500, and the
// shift by 8 leaves 138. A sun below the horizon has a negative sunZ and takes light away, hence
// the clamp at 0 as well as at 255.
uint8_t HorizonChannel(int base, int32_t ambientLight, int32_t sunLight, int32_t sunZ)
{
    const int64_t lit = static_cast<int64_t>(base) * (ambientLight * 255 / 200) +
                        ((static_cast<int64_t>(sunZ) * (static_cast<int64_t>(sunLight) * base)) >> 16);
    const int64_t channel = lit >> 8;
    return static_cast<uint8_t>(channel > 255 ? 255 : channel < 0 ? 0 : channel);
}

} // namespace

int ReadLightScheme(LightScheme *scheme, DataStream *stream, int /*version*/, float lightFraction)
{
    *scheme = {};
    // The reads follow the record's byte order, so values that go unused are still consumed;
    // leaving one out would shift the fields after it.
    scheme->extraNames = static_cast<uint8_t>(stream->ReadU8());
    scheme->timeOfDay = static_cast<uint8_t>(stream->ReadU8());
    scheme->weather = static_cast<uint8_t>(stream->ReadU8());
    scheme->fourthByte = static_cast<uint8_t>(stream->ReadU8());
    uint8_t unused[ExtraNameSkipB];
    if (scheme->extraNames) {
        stream->ReadBytes(unused, ExtraNameSkipA);
    }
    stream->ReadBytes(scheme->skyName, sizeof scheme->skyName);
    // A name that fills all 16 bytes loses its last character here, so that string reads stop
    // inside the array.
    scheme->skyName[sizeof scheme->skyName - 1] = 0;
    if (scheme->extraNames) {
        stream->ReadBytes(unused, ExtraNameSkipB);
    }
    ReadColour(&scheme->ambientColour, stream);
    stream->ReadU32();
    ReadColour(&scheme->sunColour, stream);
    scheme->sunIntensity = stream->ReadFloat();
    scheme->ambientIntensity = stream->ReadFloat();
    stream->ReadU32();
    scheme->sunHeading = RoundToWholeDegree(stream->ReadFloat());
    scheme->sunElevation = RoundToWholeDegree(stream->ReadFloat());
    const float storedRatio = stream->ReadFloat();
    // Every world file read so far predates the stored ratio: the world's
    // light fraction stands in for it when the world has one.
    scheme->lightRatio = lightFraction != 0.0f ? lightFraction : storedRatio;
    scheme->fogEnd = stream->ReadFloat();
    stream->ReadU32();
    ReadColour(&scheme->fogColour, stream);
    // A short record is reported only here, after the fields were filled, so the caller must not
    // use the scheme when this is non-zero.
    return stream->overrun ? 1 : 0;
}

void SetLoopSoundHooks(const LoopSoundHooks &hooks)
{
    SoundHooks = hooks;
}

int PauseLoopSound()
{
    return SoundHooks.stop != nullptr ? SoundHooks.stop() : 0;
}

void ResumeLoopSound()
{
    if (SoundHooks.play != nullptr) {
        SoundHooks.play();
    }
}

namespace {
void (*GraphicsReload)() = nullptr;
}

void SetGraphicsReloadHook(void (*reload)())
{
    GraphicsReload = reload;
}

void SelectLightScheme(World *world, int index)
{
    if (!world || world->lightSchemeCount <= 0) {
        return;
    }
    if (index > world->lightSchemeCount - 1) {
        index = world->lightSchemeCount - 1;
    }
    if (index < 0) {
        index = 0;
    }
    // Compared after the clamp: with three schemes, a request for 7 becomes 2 and does nothing
    // when 2 is already chosen.
    if (index == world->lightSchemeIndex) {
        return;
    }
    // Set before the reload hook runs, so that a reload that reads the index finds the new scheme.
    world->lightSchemeIndex = index;
    const int wasPlaying = SoundHooks.stop ? SoundHooks.stop() : 0;
    if (GraphicsEnabled && DedicatedMode == DedicatedNone) {
        ReleaseEnvironmentTexture();
        ReleaseRenderResources(1);
        if (GraphicsReload) {
            GraphicsReload();
        }
    }
    if (wasPlaying && SoundHooks.play) {
        SoundHooks.play();
    }
}

void World::FormatLightSchemeName(char out[LightSchemeNameSize], int index) const
{
    if (index < 0 || index >= lightSchemeCount || !lightSchemes) {
        std::memset(out, 0, LightSchemeNameSize);
        return;
    }
    const LightScheme &scheme = lightSchemes[index];
    const char *weather = scheme.weather < WeatherCount ? Tx(WeatherTexts[scheme.weather]) : "";
    const char *time = scheme.timeOfDay < TimeOfDayCount ? Tx(TimeOfDayTexts[scheme.timeOfDay]) : "";
    // Languages that put the noun first say the time of day first.
    const bool nounFirst = std::strcmp(Tx(Text_tx_noun_adj), "na") == 0;
    std::snprintf(out, LightSchemeNameSize, "%s %s", nounFirst ? time : weather, nounFirst ? weather : time);
}

void World::ApplyLightScheme(int makeEnvironmentTexture)
{
    // 1. The sky textures (they may give the scheme its ambient colour).
    LoadSkyTextures(*this);
    // The sky textures are loaded even when no scheme can be used; the light fields below are then
    // left as they were.
    if (lightSchemeCount <= 0 || !lightSchemes || lightSchemeIndex < 0 || lightSchemeIndex >= lightSchemeCount) {
        return;
    }
    const LightScheme &scheme = lightSchemes[lightSchemeIndex];
    ViewRecord &view = *CurrentView;

    view.sunColour = scheme.sunColour;
    // Intensity as 16.16: 0.5 is 32768, and a red of 200 becomes 200 * 32768 >> 16 = 100. Above
    // 1.0 the product can pass 255.
    const int32_t si = static_cast<int32_t>(std::lround(scheme.sunIntensity * 65536.0f));
    view.sunLight[0] = scheme.sunColour.red * si >> 16;
    view.sunLight[1] = scheme.sunColour.green * si >> 16;
    view.sunLight[2] = scheme.sunColour.blue * si >> 16;
    view.skyColour = scheme.ambientColour;
    const int32_t ai = static_cast<int32_t>(std::lround(scheme.ambientIntensity * 65536.0f));
    view.skyLight[0] = scheme.ambientColour.red * ai >> 16;
    view.skyLight[1] = scheme.ambientColour.green * ai >> 16;
    view.skyLight[2] = scheme.ambientColour.blue * ai >> 16;

    const float cosH = FloatCos(scheme.sunHeading);
    const float sinH = FloatSin(scheme.sunHeading);
    const float cosE = FloatCos(scheme.sunElevation);
    const float sinE = FloatSin(scheme.sunElevation);
    view.shadowCos = cosH;
    view.shadowSin = sinH;
    // A ratio of 0 would divide by zero: it lights as 1.
    view.shadowLength = scheme.lightRatio != 0.0f ? 1.0f / scheme.lightRatio : 1.0f;

    // A unit vector: heading 0 at elevation 0 points along +y, heading 90 degrees along -x, and
    // elevation 90 degrees straight up with z near 65536.
    view.sunDir = {RoundFix(-sinH * cosE), RoundFix(cosH * cosE), RoundFix(sinE)};

    // Without a palette the base stays black, and the ground colour comes out black whatever the
    // light.
    int base[3] = {0, 0, 0};
    if (colours.count > 0 && colours.records && colours.records[0].paletteCount > 0 && colours.records[0].palette) {
        const Colour &first = colours.records[0].palette[0];
        base[0] = first.red;
        base[1] = first.green;
        base[2] = first.blue;
    }
    // The ground colour needs sunDir, skyLight and sunLight from the steps above, so it cannot
    // move ahead of them.
    const int32_t z = view.sunDir.z;
    view.groundColour.red = HorizonChannel(base[0], view.skyLight[0], view.sunLight[0], z);
    view.groundColour.green = HorizonChannel(base[1], view.skyLight[1], view.sunLight[1], z);
    view.groundColour.blue = HorizonChannel(base[2], view.skyLight[2], view.sunLight[2], z);
    view.groundColour.flags = 0;
    view.fogColour = scheme.fogColour;
    UpdateHemisphereLight();
    // 6. The environment texture, from the new light.
    if (makeEnvironmentTexture) {
        CreateEnvironmentTexture(this);
    }
}
