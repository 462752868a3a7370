/*
 * Builds the fixed set of materials that other render code reaches by slot or by name, and looks
 * after the menus' background picture. LoadStandardTextures fills StandardMaterials in a fixed
 * order, and GetSpecialTexture and GetTextureForName later answer from those slots or fall back to
 * a file load. The loader takes several of its settings from globals such as CompressTextures and
 * TextureMipLevels, so the functions here save them, change them around a load and put them back.
 * ForgetStandardTextures drops the pointers after a release but keeps the background name, so the
 * next LoadStandardTextures can bring the picture back.
 */
#include "render/standard_textures.h"

#include "core/card_config.h"
#include "core/colour.h"
#include "core/data_stream.h"
#include "core/text_utils.h"
#include "render/device_resources.h"
#include "render/material.h"
#include "render/material_textures.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/number_plates.h"
#include "render/object_file.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"

#include <cstdio>
#include <cstring>
#include <vector>

TextureLink TextureLinks{};
int NoBackgroundFlag = 0;
int EntryBackgroundOnly = 0;

void SetNoBackground(int on)
{
    NoBackgroundFlag = on != 0 ? 1 : 0;
}

// Affects the next LoadBackgroundPicture call; a picture that is already loaded stays as it is.
void SetEntryBackgroundOnly(int on)
{
    EntryBackgroundOnly = on != 0 ? 1 : 0;
}
StandardMaterialSet StandardMaterials{};
int RenderTextureState = 0;

// The order matters: EntrySlot sends indexes 0 to 3 to the leaves array, so the four leaf rows,
// which have no member pointer, must stay first. A new row goes after them and needs its member
// pointer.
const StandardTextureEntry StandardTextureTable[] = {
    {"LEAF0ATEST", nullptr, 1, 0, 1, 0},
    {"LEAF1ATEST", nullptr, 1, 0, 1, 0},
    {"LEAF2ATEST", nullptr, 1, 0, 1, 0},
    {"LEAF3ATEST", nullptr, 1, 0, 1, 0},
    {"RACELINEALPHA", &StandardMaterialSet::racingLine, 3, 0, 0, 0},
    {"DISCSOLIDALP24", &StandardMaterialSet::discSolid, 1, 256, 0, 0},
    {"DISCDRILLALP24", &StandardMaterialSet::discDrilled, 1, 256, 0, 0},
    {"TYRE", &StandardMaterialSet::tyre, 1, 512, 0, 0},
    {"LOGOALPHA", &StandardMaterialSet::logo, 1, 512, 0, 0},
    {"DUSTALPHA", &StandardMaterialSet::dust, 1, 0, 0, 0},
    {"NDLCTRALPHA", &StandardMaterialSet::needleCentre, 0, 0, 0, 0},
    {"LIGHTALPHA", &StandardMaterialSet::lights, 0, 0, 0, 0},
    {"STARTALPHA", &StandardMaterialSet::startLights, 0, 0, 0, 0},
    {"KZVFLAGSALPHA", &StandardMaterialSet::flags, 0, 0, 0, 1},
    {"BUTTALPHA", &StandardMaterialSet::button, 0, 0, 0, 0},
    {"SMLBALPHA", &StandardMaterialSet::smallButton, 0, 0, 0, 0},
    {"LANGICONS", &StandardMaterialSet::icons, 0, 0, 0, 0},
    {"LINE", &StandardMaterialSet::lineTexture, 0, 0, 0, 0},
};
// Computed here because the header declares the array without a size, so other files cannot take
// its sizeof.
const int StandardTextureCount = static_cast<int>(sizeof(StandardTextureTable) / sizeof(StandardTextureTable[0]));

namespace {

constexpr int PlainSide = 16;
constexpr int MaxPictureName = 32;

// Holds up to 31 characters and a terminator. It outlives the material, which lets a rebuilt
// device load the same picture again.
char BackgroundName[MaxPictureName];

// The material slot of a table entry (the leaves share one member array).
Material **EntrySlot(int index)
{
    // The leaf rows carry a null member pointer, which must not be applied to the set, so they are
    // caught by index first.
    if (index < 4) {
        return &StandardMaterials.leaves[index];
    }
    return &(StandardMaterials.*(StandardTextureTable[index].material));
}

// Makes an opaque 16 x 16 texture of one grey level: 16 * 16 * 4 = 1024 bytes, with alpha 255 in
// every fourth. The side is also passed as the limit, so no halving takes place. Null when the
// load fails.
TextureRecord *MakePlainTexture(const char *name, uint8_t level)
{
    std::vector<uint8_t> pixels(PlainSide * PlainSide * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = level;
        pixels[i + 1] = level;
        pixels[i + 2] = level;
        pixels[i + 3] = 255;
    }
    return LoadImageTexture(name, pixels.data(), PlainSide, PlainSide);
}

// Makes a square render target or reuses the one with that name, then wraps it in a material. Null
// when the target cannot be created.
Material *RenderTarget(const char *name, int side, uint32_t format)
{
    TextureRecord *record = FindTexture(name);
    // A record is reused when it still has a device texture of the right width; a record whose
    // texture is gone goes through CreateTexture again.
    if (record == nullptr || record->texture == 0 || record->width != static_cast<uint32_t>(side)) {
        if (CreateTexture(name, side, side, format, &record, 1, 0, 1, 0) != 0) {
            RenderLog("Failed to create : %s", name);
            return nullptr;
        }
    }
    return GetMaterial(record, 0, 0, 1, 0, nullptr);
}

// Nulls the pointers without deleting the materials behind them. The two extra pointers are copies
// of plainDefault and addPassWhite, so they must go at the same time or they would outlast the
// set.
void ZeroStandardMaterials()
{
    StandardMaterials = StandardMaterialSet{};
    ModelPlainSkinMaterial = nullptr;
    CollectorPartMaterial = nullptr;
}

}  // namespace

TextureRecord *LoadImageTexture(const char *name, const uint8_t *pixels, int side, int maxSide)
{
    char path[48];
    std::snprintf(path, sizeof(path), "%s.raw", name);
    // The loader takes a picture in memory at its size: halve it here as
    // the loader halves its files.
    std::vector<uint8_t> shrunk;
    // A limit of 0 or less means no shrinking. The halving works in place, so it runs on a copy
    // and leaves the caller's pixels alone. With side 512 and maxSide 128 the loop runs twice, 512
    // to 256 to 128; with side 300 it stops at 75.
    if (pixels != nullptr && maxSide > 0 && side > maxSide) {
        int alphaTest = 0;
        const int kind = ClassifyRawName(path, &alphaTest);
        shrunk.assign(pixels, pixels + static_cast<size_t>(side) * static_cast<size_t>(side) * 4);
        while (side > maxSide) {
            DownsampleImage32(shrunk.data(), side, kind);
            side /= 2;
        }
        pixels = shrunk.data();
    }
    // The picture and its limits reach LoadTextureFile through globals rather than arguments. They
    // are put back before the result is checked, so a failed load restores them too.
    const int savedSide = MaxTextureSide;
    const int savedCompress = CompressTextures;
    MaxTextureSide = maxSide;
    CompressTextures = 0;
    PendingRawImage = true;
    PendingRawPixels = pixels;
    PendingRawSide = side;
    TextureRecord *record = nullptr;
    const int result = LoadTextureFile(path, &record, name, 0, 0);
    PendingRawImage = false;
    // The pointer may refer to the local shrunk buffer, which is destroyed on return, so it must
    // not stay set.
    PendingRawPixels = nullptr;
    PendingRawSide = 0;
    MaxTextureSide = savedSide;
    CompressTextures = savedCompress;
    if (result != 0) {
        RenderLog("Failed to create : %s", path);
        return nullptr;
    }
    return record;
}

void SetTextureLink(const TextureLink &link)
{
    TextureLinks = link;
}

int RenderTexturesOn()
{
    return RenderDevice.RendererStarted == 2 && RenderDevice.Device != nullptr ? 1 : 0;
}

// --- The standard set -----------------------------------------------------------------------------------

int ReportTextureError(const Material *material, const char *name)
{
    // Three cases count as a failure: no material, a material without a record, and a record
    // without a device texture.
    if (material != nullptr && material->texture != nullptr && material->texture->texture != 0) {
        return 0;
    }
    // The reason comes from the global TextureLoadResult and not from the material, so the callers
    // here report straight after their own load. Values other than 1 and 2 read as "Can't open".
    const char *reason = TextureLoadResult == 1 ? "Invalid" : TextureLoadResult == 2 ? "Too big" : "Can't open";
    char text[96];
    std::snprintf(text, sizeof(text), "%s : %s", reason, name != nullptr ? name : "");
    RenderWarning(text);
    return 1;
}

// The warning does not change the result: the caller gets whatever GetTextureMaterial returned,
// which may be null or have no texture.
Material *LoadFixedAlphaTexture(const char *name)
{
    const int savedCompress = CompressTextures;
    CompressTextures = 0;
    Material *material = GetTextureMaterial(name, 0, 0, 1, 0, 0, nullptr);
    CompressTextures = savedCompress;
    ReportTextureError(material, name);
    return material;
}

int LoadStandardTextures()
{
    // Running without a device counts as success. The slots are zeroed and the object look-up
    // withdrawn, so nothing keeps pointing at materials of an earlier set.
    if (!RenderTexturesOn()) {
        RenderShell.buildFontTextures();
        ZeroStandardMaterials();
        ResetNumberPlates();
        SetObjectTextureLookup(nullptr);
        return 1;
    }
    // 1. The plates start again; the font textures are built.
    ResetNumberPlates();
    // A font texture that cannot be made shows as missing glyphs, not as a
    // failed start.
    RenderShell.buildFontTextures();
    // Cleared for a missing plain texture or render target. A named texture that fails is reported
    // to the user but does not fail the start.
    int ok = 1;

    // 2. The plain textures and their materials.
    TextureRecord *black = MakePlainTexture("PLAIN~B", 0);
    TextureRecord *grey = MakePlainTexture("PLAIN~G", 128);
    TextureRecord *white = MakePlainTexture("PLAIN~W", 255);
    if (black == nullptr || grey == nullptr || white == nullptr) {
        ok = 0;
    }
    const int m2x = static_cast<int>(Modulate2xOn);
    StandardMaterials.plainBlack = GetMaterial(black, m2x, 0, 1, 0, nullptr);
    StandardMaterials.plainGrey = GetMaterial(grey, m2x, 0, 1, 0, nullptr);
    StandardMaterials.plainDefault = GetMaterial(white, m2x, 0, 1, 0, nullptr);
    // Black stands in as the second texture until RefreshTrackDefaultTexture swaps in the track's
    // own.
    StandardMaterials.trackLitPlain = GetMaterial(nullptr, m2x, 1, 0, 0, black);
    StandardMaterials.addPassWhite = GetMaterial(white, m2x, 1, 0, 0, nullptr);
    // Copies of two slots for the model code; they must be set again whenever the set is rebuilt,
    // as here.
    ModelPlainSkinMaterial = StandardMaterials.plainDefault;
    CollectorPartMaterial = StandardMaterials.addPassWhite;

    // 3. The named textures in table order.
    for (int i = 0; i < StandardTextureCount; ++i) {
        const StandardTextureEntry &entry = StandardTextureTable[i];
        // Each row sets its own limits for one load. LargestTextureSide goes back to 0 (no limit)
        // and CompressTextures to its saved value, so that a row such as TYRE, with a limit of
        // 512, does not restrict the loads after it.
        const int savedCompress = CompressTextures;
        LargestTextureSide = entry.largestSide;
        if (entry.uncompressed) {
            CompressTextures = 0;
        }
        Material *material =
            GetTextureMaterial(entry.name, entry.modulate2x ? m2x : 0, 0, 1, 0, entry.lodClass, nullptr);
        LargestTextureSide = 0;
        CompressTextures = savedCompress;
        // The slot is filled even after a failed load, so users of a slot must expect a null
        // material or one without a texture.
        ReportTextureError(material, entry.name);
        *EntrySlot(i) = material;
    }

    // 4. The title picture, unless a screen holds it.
    if (TextureLinks.titlePictureHeld == nullptr || !TextureLinks.titlePictureHeld()) {
        // When a screen holds the picture, this slot keeps the value it had. A null hook counts as
        // not held.
        StandardMaterials.picture = LoadFixedAlphaTexture(TitlePictureName);
    }

    // 5. The background.
    StandardMaterials.background = nullptr;
    // Works from the kept BackgroundName and fills the slot on success alone, which is why the
    // slot is nulled first.
    LoadBackgroundPicture();

    // 6. The render targets.
    StandardMaterials.mirror = CreateRenderTexture512(MirrorTextureName);
    // Reads the mirror slot, so it must follow the assignment; a null slot is skipped. The clock
    // below works the same way.
    ClearMirrorTexture();
    StandardMaterials.clock = CreateRenderTexture256(ClockTargetTextureName);
    ClearClockTexture();
    if (StandardMaterials.mirror == nullptr || StandardMaterials.clock == nullptr) {
        ok = 0;
    }
    RenderTextureState = 0;
    *RenderShell.textureRefreshRequest = 0;

    // Installed last, once the slots that names resolve to have been filled.
    SetObjectTextureLookup(GetMaterialTexture);
    return ok;
}

void ForgetStandardTextures()
{
    ZeroStandardMaterials();
    // GetSpecialTexture hands out the plate materials too, so their pointers must be dropped along
    // with the standard set.
    for (NumberPlateGroup &group : PlateGroups) {
        group.opaqueMaterial = nullptr;
        group.cutOutMaterial = nullptr;
    }
    SetObjectTextureLookup(nullptr);
}

void DeleteMaterial(Material **material)
{
    if (material == nullptr || *material == nullptr) {
        return;
    }
    // The renderer must let go of the material before it is freed, or its current material would
    // point at freed memory. Just the caller's pointer is nulled; other copies of the address
    // become invalid.
    if (GetCurrentMaterial() == *material) {
        ClearCurrentMaterial();
    }
    delete *material;
    *material = nullptr;
}

// Call after the track's default texture changes. Before the standard set is loaded the slot is
// null and stays null, but the helmet hook is still called.
void RefreshTrackDefaultTexture()
{
    TextureRecord *second = GetTrackDefaultTexture();
    Material *old = StandardMaterials.trackLitPlain;
    if (old != nullptr && old->secondTexture != second) {
        // Materials are kept sorted by what they are made of: a changed one
        // is found or made again rather than changed in place.
        StandardMaterials.trackLitPlain = GetMaterial(nullptr, old->Modulate2x, 1, 0, 0, second);
    }
    if (TextureLinks.refreshHelmetMaterials != nullptr) {
        TextureLinks.refreshHelmetMaterials(second);
    }
}

int IsClockTextureName(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    // Styles count from 1, and the first null name ends the list.
    for (int style = 1; ClockTextureName(style) != nullptr; style++) {
        if (EqualsNoCase(name, ClockTextureName(style))) {
            return 1;
        }
    }
    return 0;
}

// Null has two meanings: the name is not special, or it is special but its slot is empty. A caller
// that must tell them apart has to test the name itself, as GetTextureForName does.
Material *GetSpecialTexture(const char *name, int withPlates)
{
    if (name == nullptr) {
        return nullptr;
    }
    if (EqualsNoCase(name, "s_mirr")) {
        return StandardMaterials.mirror;
    }
    if (IsClockTextureName(name)) {
        return StandardMaterials.clock;
    }
    if (withPlates) {
        if (EqualsNoCase(name, "s_plate")) {
            return PlateGroups[0].opaqueMaterial;
        }
        if (EqualsNoCase(name, "s_plate_atest")) {
            return PlateGroups[0].cutOutMaterial;
        }
    }
    return nullptr;
}

Material *GetTextureForName(const char *name)
{
    const char *n = name != nullptr ? name : "";
    // Special names are settled before any file load, so one whose slot is empty gives null
    // instead of a search for a file called "s_mirr".
    const bool special = EqualsNoCase(n, "s_mirr") || IsClockTextureName(n) || EqualsNoCase(n, "s_plate") ||
                         EqualsNoCase(n, "s_plate_atest");
    if (special) {
        return GetSpecialTexture(n, 1);
    }
    if (EqualsNoCase(n, "s_sky") || EqualsNoCase(n, "s_env")) {
        Material *(*hook)() =
            EqualsNoCase(n, "s_sky") ? TextureLinks.worldSkyMaterial : TextureLinks.worldEnvironmentMaterial;
        Material *material = hook != nullptr ? hook() : nullptr;
        // A missing hook and a hook that returns null end the same way, with the plain white
        // material.
        return material != nullptr ? material : StandardMaterials.plainDefault;
    }
    const int savedCompress = CompressTextures;
    CompressTextures = 0;
    Material *material = GetTextureMaterial(n, 0, 0, 1, 0, 0, nullptr);
    CompressTextures = savedCompress;
    ReportTextureError(material, n);
    return material;
}

// --- Render targets ------------------------------------------------------------------------------------

Material *CreateRenderTexture256(const char *name)
{
    return RenderTarget(name, 256, RenderFormatR5G6B5);
}

Material *CreateRenderTexture512(const char *name)
{
    return RenderTarget(name, 512, RenderFormatX8R8G8B8);
}

void ClearTextureTarget(Material *material, uint32_t colour)
{
    if (material == nullptr || material->texture == nullptr || material->texture->texture == 0) {
        return;
    }
    // When the target cannot be bound, neither the clear nor EndRenderToTexture may run, since the
    // clear would hit whatever target is current.
    if (!BeginRenderToTexture(material->texture, 0)) {
        return;
    }
    ClearFrame(colour, ClearTarget);
    EndRenderToTexture();
}

void ClearMirrorTexture()
{
    if (RenderTexturesOn()) {
        ClearTextureTarget(StandardMaterials.mirror, 0xFF000000u);
    }
}

void ClearClockTexture()
{
    if (RenderTexturesOn()) {
        ClearTextureTarget(StandardMaterials.clock, 0xFF000000u);
    }
}

void ResetRenderTextures()
{
    // Clearing binds another target, which must not happen in the middle of a scene or while a
    // target is in use. The request and the state are left set, so a later call does the work.
    if (RenderDevice.InScene || RenderDevice.CurrentRenderTarget != 0) {
        return;
    }
    if (RenderTexturesOn()) {
        ClearMirrorTexture();
        ClearClockTexture();
        if (RenderTextureState == 2) {
            ReleaseShadowTextures();
        }
    }
    // Reached without a device as well: the request is then dropped with nothing cleared.
    RenderTextureState = 0;
    *RenderShell.textureRefreshRequest = 0;
}

// --- Background picture -------------------------------------------------------------------------------

void LoadBackgroundPicture()
{
    if (!RenderTexturesOn() || BackgroundName[0] == 0) {
        return;
    }
    if (EntryBackgroundOnly && std::strcmp(BackgroundName, "entry") != 0) {
        return;
    }
    // Both buffers fit the longest name: 4 + 31 + 4 characters and a terminator make 40 of 48
    // bytes here, and the 9 characters of the folder bring the path to 49 of 64.
    char file[MaxPictureName + 16];
    std::snprintf(file, sizeof(file), "bkg_%s.jpg", BackgroundName);
    char path[MaxPictureName + 32];
    std::snprintf(path, sizeof(path), "data\\pic\\%s", file);
    // A missing file leaves the menus without a picture and gives no warning; a file that exists
    // but fails to load is reported below.
    if (!FileExists(path)) {
        return;
    }
    const int savedCompress = CompressTextures;
    const int savedLevels = TextureMipLevels;
    CompressTextures = 0;
    // One mip level is requested for this load, and the saved count returns straight after it.
    TextureMipLevels = 1;
    Material *material = GetTextureMaterial(file, 0, 0, 1, 0, 0, nullptr);
    CompressTextures = savedCompress;
    TextureMipLevels = savedLevels;
    if (!ReportTextureError(material, file)) {
        StandardMaterials.background = material;
    }
}

void SetBackgroundPicture(const char *name)
{
    // Outside the main game mode the call is ignored, and even a null name clears nothing. Without
    // a hook the main mode is assumed.
    if (TextureLinks.mainGameMode != nullptr && !TextureLinks.mainGameMode()) {
        return;
    }
    if (!RenderTexturesOn()) {
        return;
    }
    const bool none = name == nullptr || name[0] == 0;
    if (none || std::strncmp(name, BackgroundName, sizeof(BackgroundName)) != 0) {
        if (StandardMaterials.background != nullptr) {
            // The record must be read before the material is deleted, because DeleteMaterial frees
            // the object holding the pointer and leaves the texture for the next call to remove.
            TextureRecord *texture = StandardMaterials.background->texture;
            DeleteMaterial(&StandardMaterials.background);
            DeleteTexture(texture);
        }
        BackgroundName[0] = 0;
    }
    // A name still present here equals the requested one. The call then ends even if that picture
    // was held back or failed to load, so repeating a name does not retry it.
    if (none || BackgroundName[0] != 0) {
        return;
    }
    std::snprintf(BackgroundName, sizeof(BackgroundName), "%s", name);
    LoadBackgroundPicture();
}

// Points into the static buffer, so the text changes with the next SetBackgroundPicture; copy it
// to keep it.
const char *BackgroundPictureName()
{
    return BackgroundName;
}
