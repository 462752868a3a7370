/*
 * Resolves the texture name of a 3D object's surface to a material and keeps the textures that
 * carry a use stamp within a budget. A look-up tries the special names first and the ordinary load
 * last; under a skin mode, a name not loaded yet runs the purge before it loads. The purge ranks
 * the stamped records of TextureMap, asks IsSkinInUse about each and deletes from the low end.
 * World, race and garage are reached through the TextureLinks hooks, which may be null. SkinMode
 * and CompressTextures are globals that steer the loader, so code that changes them puts them
 * back.
 */
#include "render/material_textures.h"

#include "core/card_config.h"
#include "core/colour.h"
#include "core/settings.h"
#include "core/text_utils.h"
#include "render/car_skins.h"
#include "render/device_resources.h"
#include "render/material.h"
#include "render/number_plates.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/standard_textures.h"
#include "render/texture_manager.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int TextureNoLoad = 0;
int TextureMissing = 0;

namespace {

// The world's sky or environment material, or the render layer's default
// material without a world or without that material.
Material *WorldMaterial(bool sky)
{
    Material *(*hook)() = sky ? TextureLinks.worldSkyMaterial : TextureLinks.worldEnvironmentMaterial;
    Material *material = hook != nullptr ? hook() : nullptr;
    return material != nullptr ? material : DefaultMaterial;
}

Material *PlateMaterialOfGroup(int index, int cutOut)
{
    // An index outside the table falls back to group 0, whose material also stands in when the
    // chosen group has none. The result is null only when group 0 lacks the material too.
    const int group = index >= 0 && index < NumberPlateGroupCount ? index : 0;
    Material *material = cutOut ? PlateGroups[group].cutOutMaterial : PlateGroups[group].opaqueMaterial;
    if (material == nullptr) {
        material = cutOut ? PlateGroups[0].cutOutMaterial : PlateGroups[0].opaqueMaterial;
    }
    return material;
}

// The text of a helmet name after its fourth character ("HEL" and one more).
const char *HelmetSkinPart(const char *name)
{
    // A shorter name gives the empty text, so the pointer cannot run past the terminator. For
    // "HEL1DEFAULT" the result is "DEFAULT".
    return std::strlen(name) >= 4 ? name + 4 : "";
}

int DeleteMaterialsOfTexture(TextureRecord *texture)
{
    int count = 0;
    // One texture can serve several materials that differ in their flags or second texture, so the
    // deletion is repeated until it answers 0.
    while (DeleteMaterialOfTexture(texture)) {
        ++count;
    }
    return count;
}

}  // namespace

TextureRecord *GetTrackDefaultTexture()
{
    if (!RenderTexturesOn()) {
        return nullptr;
    }
    TextureRecord *texture = TextureLinks.worldDefaultTexture != nullptr ? TextureLinks.worldDefaultTexture() : nullptr;
    if (texture != nullptr) {
        return texture;
    }
    return StandardMaterials.plainBlack != nullptr ? StandardMaterials.plainBlack->texture : nullptr;
}

Material *GetFallbackTexture(int mode, int alphaTest)
{
    if (mode != MaterialModeSkinned) {
        return StandardMaterials.plainDefault;
    }
    if (!alphaTest) {
        return StandardMaterials.addPassWhite;
    }
    AddAlphaTestMaterial(StandardMaterials.trackLitPlain);
    return StandardMaterials.trackLitPlain;
}

Material *GetMaterialTexture(const char *name, int mode, int alphaTest, int index, uint8_t *environment)
{
    // 1. Without graphics the program draws nothing.
    if (!RenderTexturesOn()) {
        return nullptr;
    }
    const char *n = name != nullptr ? name : "";
    // 2. World objects.
    if (mode == MaterialModeWorld) {
        if (n[0] == 0) {
            return StandardMaterials.plainDefault;
        }
        if (EqualsNoCase(n, "s_sky") || EqualsNoCase(n, "s_env")) {
            // Written for these two names only; with any other name the caller's byte keeps the
            // value it had.
            if (environment != nullptr) {
                *environment = 1;
            }
            return WorldMaterial(EqualsNoCase(n, "s_sky") != 0);
        }
        // World objects ask for the pre-lit variant without an added pass, while the object path
        // below asks for one that is not pre-lit.
        Material *material = GetTextureMaterial(n, Modulate2xOn, 0, 1, 0, 1, nullptr);
        ReportTextureError(material, n);
        return material;
    }
    // 3. Objects: the special names.
    if (n[0] == 0) {
        return GetFallbackTexture(mode, alphaTest);
    }
    if (EqualsNoCase(n, "s_plate")) {
        return PlateMaterialOfGroup(index, 0);
    }
    if (EqualsNoCase(n, "s_plate_atest")) {
        Material *material = PlateMaterialOfGroup(index, 1);
        if (alphaTest) {
            AddAlphaTestMaterial(material);
        }
        return material;
    }
    // Asked before any load, so a name answered here never reaches the texture loader.
    if (Material *special = GetSpecialTexture(n, 0)) {
        return special;
    }
    if (EqualsNoCase(n, "s_sky") || EqualsNoCase(n, "s_env")) {
        return WorldMaterial(EqualsNoCase(n, "s_sky") != 0);
    }
    // 4. The second texture.
    TextureRecord *second = alphaTest ? GetTrackDefaultTexture() : nullptr;
    // The same addPass and second go to FindMaterial and to GetTextureMaterial, so the look-up
    // without loading asks for the very variant that a load would give.
    const int addPass = mode == MaterialModeSkinned ? 1 : 0;
    // 5. Nothing loads: what is there, or the fallback noted as missing.
    if (TextureNoLoad) {
        Material *existing = FindMaterial(n, Modulate2xOn, addPass, 0, 0, second);
        if (existing != nullptr) {
            return existing;
        }
        // Raised here but not cleared on success, so a caller that wants the answer for one run of
        // look-ups resets it beforehand.
        TextureMissing = 1;
        return GetFallbackTexture(mode, alphaTest);
    }
    // 6. Skins: a loaded one renews its stamp, a new one makes room first.
    const int savedCompress = CompressTextures;
    if (SkinMode >= 1 && SkinMode <= 3) {
        // For local skins the compression switch follows LocalSkinsDds during this one load.
        if (SkinMode == 1) {
            CompressTextures = LocalSkinsDds != 0 ? 1 : 0;
        }
        TextureRecord *loaded = FindTexture(n);
        if (loaded != nullptr) {
            // BuildSkinsInUseList sorts by this stamp, so a renewed one moves the skin away from
            // the end that is purged first.
            loaded->useStamp = NextResourceId();
        } else {
            // The purge has to come before the load: the new skin is not listed yet, and the limit
            // in PurgeSkins keeps one place open for it.
            PurgeSkins();
        }
    }
    // 7. The material.
    Material *material = GetTextureMaterial(n, Modulate2xOn, addPass, 0, 0, 1, second);
    if (alphaTest) {
        AddAlphaTestMaterial(material);
    }
    // Only mode 1 changed the switch, so only mode 1 restores it. That mode also skips the error
    // report, and the caller learns of a failure from the returned material alone.
    if (SkinMode == 1) {
        CompressTextures = savedCompress;
    } else {
        ReportTextureError(material, n);
    }
    return material;
}

int LoadSkinTexture(const char *name, int skinMode)
{
    if (!RenderTexturesOn() || name == nullptr || name[0] == 0) {
        return 0;
    }
    TextureRecord *texture = FindTexture(name);
    if (texture != nullptr) {
        texture->useStamp = NextResourceId();
        return 0;
    }
    // LoadTextureByName takes no skin mode, so the choice of folder travels through the global.
    // Both globals are restored whether or not the load succeeds.
    const int savedMode = SkinMode;
    const int savedCompress = CompressTextures;
    SkinMode = skinMode;
    if (skinMode == 1) {
        CompressTextures = LocalSkinsDds != 0 ? 1 : 0;
    }
    PurgeSkins();
    const int result = LoadTextureByName(name, &texture, 1);
    CompressTextures = savedCompress;
    SkinMode = savedMode;
    return result;
}

// --- Skins in use -------------------------------------------------------------------------------------

int IsSkinInUse(const char *textureName)
{
    if (textureName == nullptr || textureName[0] == 0) {
        return 0;
    }
    // 1. The built-in helmet.
    const int helmet = StartsWithNoCase(textureName, "HEL") ? 1 : 0;
    // The prefix test ignores case but this comparison does not: "HEL1DEFAULT" ends here, while
    // "hel1default" is a helmet name that goes on to the tests below.
    if (helmet && std::strcmp(HelmetSkinPart(textureName), "DEFAULT") == 0) {
        return 1;
    }
    // 2 and 3. The race slots, then the local car.
    const int slots = TextureLinks.raceSlotCount != nullptr ? TextureLinks.raceSlotCount() : -1;
    // Without a count hook slots is -1 and the loop does not run.
    if (TextureLinks.slotUsesSkin != nullptr) {
        for (int slot = 0; slot < slots; ++slot) {
            if (TextureLinks.slotUsesSkin(slot, textureName, helmet)) {
                return 1;
            }
        }
    }
    if (TextureLinks.localCarUsesSkin != nullptr && TextureLinks.localCarUsesSkin(textureName, helmet)) {
        return 1;
    }
    // 4. The garage's car and the helmet screen.
    if (TextureLinks.displayCarUsesSkin != nullptr && TextureLinks.displayCarUsesSkin(textureName, helmet)) {
        return 1;
    }
    if (helmet && TextureLinks.shownHelmetTexture != nullptr) {
        const char *shown = TextureLinks.shownHelmetTexture();
        if (shown != nullptr && EqualsNoCase(shown, textureName)) {
            return 1;
        }
    }
    return 0;
}

int BuildSkinsInUseList(SkinInUseEntry *entries)
{
    int count = 0;
    for (const auto &item : TextureMap) {
        const TextureRecord *record = item.second;
        // A record without a use stamp is left out of the list, so the purge can never pick it.
        if (record->texture == 0 || record->useStamp == 0) {
            continue;
        }
        if (count == MaxSkinsInUse) {
            RenderWarning("Too many skins in use");
            break;
        }
        SkinInUseEntry entry{};
        // A skin in use gets 65535 in place of its stamp and so sorts behind the smaller stamps of
        // idle skins.
        entry.priority = IsSkinInUse(record->name) ? SkinInUsePriority : record->useStamp;
        // Skin texture names are at most 19 characters.
        for (size_t i = 0; i + 1 < sizeof(entry.name) && record->name[i] != 0; ++i) {
            entry.name[i] = record->name[i];
        }
        // After every entry of lower or equal priority.
        int at = count;
        // With 5 and 9 in the list, a new 7 moves 9 to index 2 and lands at index 1. The strict
        // comparison keeps equal priorities in map order.
        while (at > 0 && entries[at - 1].priority > entry.priority) {
            entries[at] = entries[at - 1];
            --at;
        }
        entries[at] = entry;
        ++count;
    }
    return count;
}

void PurgeSkins()
{
    const int slots = TextureLinks.raceSlotCount != nullptr ? TextureLinks.raceSlotCount() : -1;
    // One less than the budget, to leave room for the skin about to load. With a budget of 10 and
    // 12 listed skins the limit is 9 and three are due to go.
    const int limit = SkinBudget(slots) - 1;
    SkinInUseEntry entries[MaxSkinsInUse];
    const int count = BuildSkinsInUseList(entries);
    if (count <= limit) {
        return;
    }
    const int purge = count - limit;
    RenderLog("Must purge %d skin%s", purge, purge == 1 ? "" : "s");
    for (int i = 0; i < purge; ++i) {
        const SkinInUseEntry &entry = entries[i];
        char text[64];
        // A skin in use is kept and only reported, so the number of loaded skins can stay above
        // the limit.
        if (entry.priority == SkinInUsePriority) {
            std::snprintf(text, sizeof(text), "Texture is still in use : %s", entry.name);
            RenderShell.printMessage(text, ColourLightGrey);
            continue;
        }
        TextureRecord *record = FindTexture(entry.name);
        if (record == nullptr) {
            std::snprintf(text, sizeof(text), "Could not find listed texture : %s", entry.name);
            RenderShell.printMessage(text, ColourLightGrey);
            continue;
        }
        // The materials go first because they point to the texture record. The log line reads the
        // entry's own copy of the name, which outlives the record.
        const int deleted = DeleteMaterialsOfTexture(record);
        DeleteTexture(record);
        RenderLog("Deleted %d material%s for %s", deleted, deleted == 1 ? "" : "s", entry.name);
    }
}
