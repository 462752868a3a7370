/*
 * Adapts global program state to the plain function pointers that the texture and number plate
 * code call back through. One registration call fills two tables and passes them on; the adapters
 * here read the globals afresh at each call, so a world, race, session or code page may come and
 * go after registration. Those that follow a pointer test it for null first and answer with zero,
 * null or -1. The skin queries tell the skin purge which textures are still in use, by race slot,
 * by driven car and by the open Driver page.
 */
#include "app/texture_services.h"

#include "screens/garage_screen.h"
#include "core/car_table.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/number_plates.h"
#include "render/standard_textures.h"
#include "screens/garage_screen.h"
#include "screens/options_driver.h"
#include "screens/setup_screen.h"
#include "ui/font.h"
#include "ui/font_textures.h"
#include "ui/interface_draw.h"
#include "vehicle/car_object.h"
#include "world/sky_textures.h"
#include "world/world.h"

#include <cstdio>
#include <cstring>

namespace {

void ScreenMetrics(float *aspect, float *pixelWidth, float *pixelHeight)
{
    *aspect = ScreenAspect;
    *pixelWidth = PixelWidth;
    *pixelHeight = PixelHeight;
}

int MainGameMode()
{
    return StartMode != StartModeHotLapCheck ? 1 : 0;
}

// The glyph of a plate character in the current code page; null without one.
const FontGlyph *PlateGlyph(uint8_t character)
{
    if (CurrentCodePage == nullptr) {
        return nullptr;
    }
    // The code page maps the character to a glyph index, which is checked against the table size
    // before it is used.
    const uint16_t glyph = CurrentCodePage->entries[character].glyph;
    return glyph < FontGlyphCount ? &FontGlyphs[glyph] : nullptr;
}

// A character without a glyph has zero width, and drawing it does nothing, so measuring and
// drawing agree.
float PlateGlyphWidth(uint8_t character)
{
    const FontGlyph *glyph = PlateGlyph(character);
    return glyph != nullptr ? glyph->width : 0.0f;
}

void DrawPlateGlyph(uint8_t character, float left, float top, float width, float height, uint32_t pixel)
{
    if (const FontGlyph *glyph = PlateGlyph(character)) {
        DrawGlyphToRaster(*glyph, left, top, width, height, pixel);
    }
}

int WorldExists()
{
    return CurrentWorld != nullptr ? 1 : 0;
}

// The skins the race and the session draw, for the skin purge.

int RaceSlotCountForSkins()
{
    // -1 means there is no race object, which keeps that case apart from a race with zero slots.
    return RaceObjectPtr != nullptr ? RaceObjectPtr->slotCount : -1;
}

// The text after a skin texture's fourth character ("XRG_" or "HEL_").
const char *SkinPartOf(const char *textureName)
{
    return std::strlen(textureName) >= 4 ? textureName + 4 : "";
}

// A slot with a car object lets the car answer; otherwise the names stored in the slot are
// compared with the texture name, ignoring case.
int SlotUsesSkin(int slot, const char *textureName, int helmet)
{
    if (RaceObjectPtr == nullptr || slot < 0 || slot >= RaceObjectPtr->slotCount || slot >= MaxRaceSlots) {
        return 0;
    }
    const PlayerSlot &s = RaceObjectPtr->slots[slot];
    if (s.car != nullptr) {
        return s.car->UsesSkinTexture(textureName, helmet);
    }
    if (helmet) {
        // The extra byte holds a terminator, since the field may fill its whole array without one.
        char name[sizeof(s.info.helmet) + 1];
        std::memcpy(name, s.info.helmet, sizeof(s.info.helmet));
        name[sizeof(s.info.helmet)] = 0;
        return name[0] != 0 && EqualsNoCase(SkinPartOf(textureName), name) ? 1 : 0;
    }
    char skin[sizeof(s.colours.skin) + 1];
    std::memcpy(skin, s.colours.skin, sizeof(s.colours.skin));
    skin[sizeof(s.colours.skin)] = 0;
    if (skin[0] == 0 || !EqualsNoCase(SkinPartOf(textureName), skin)) {
        return 0;
    }
    char carName[sizeof(s.carName) + 1];
    std::memcpy(carName, s.carName, sizeof(s.carName));
    carName[sizeof(s.carName)] = 0;
    const char *code = GetCarCodeByName(carName);
    // Both parts must match: skin "abc" on a car with code "XRG" uses "XRG_ABC", but not
    // "HEL_ABC".
    return code != nullptr && code[0] != 0 && StartsWithNoCase(textureName, code) ? 1 : 0;
}

int LocalCarUsesSkin(const char *textureName, int helmet)
{
    const CarObject *car = GameSessionPtr != nullptr ? GameSessionPtr->drivenCar : nullptr;
    return car != nullptr ? car->UsesSkinTexture(textureName, helmet) : 0;
}

// The helmet texture the open Driver page shows, or null.
const char *DriverPageHelmetTexture()
{
    // The buffer is static so that the returned pointer outlives the call; the next call
    // overwrites it. Names are cut at 31 characters.
    static char name[32];
    if (OpenDriverPage == nullptr) {
        return nullptr;
    }
    std::snprintf(name, sizeof(name), "HEL_%s", OpenDriverPage->helmetLabel);
    return name;
}

}  // namespace

void RegisterTextureServices()
{
    TextureLink link{};
    link.screenMetrics = ScreenMetrics;
    link.mainGameMode = MainGameMode;
    link.worldSkyMaterial = CurrentWorldSkyMaterial;
    link.worldEnvironmentMaterial = CurrentWorldEnvironmentMaterial;
    link.worldDefaultTexture = CurrentWorldDefaultTexture;
    link.worldExists = WorldExists;
    link.raceSlotCount = RaceSlotCountForSkins;
    link.slotUsesSkin = SlotUsesSkin;
    link.localCarUsesSkin = LocalCarUsesSkin;
    link.displayCarUsesSkin = GarageCarUsesSkin;
    link.shownHelmetTexture = DriverPageHelmetTexture;
    link.titlePictureHeld = SetupScreenHoldsTitlePicture;
    SetTextureLink(link);
    PlateGlyphSource glyphs{};
    glyphs.width = PlateGlyphWidth;
    glyphs.draw = DrawPlateGlyph;
    SetPlateGlyphSource(glyphs);
}
