/*
 * Picks the car the lobby shows, loads it, draws it turning, and separately reads the skins of the
 * grid's cars. UpdatePreviewCar compares the selected slot or the local driver's choice with the
 * copies held in SetupPreview, and calls RaceSetupLoadCar when they call for another load.
 * DrawSetupPreview then steps and draws whatever car that left behind, so the update should run
 * before the draw. Loading and drawing both clear CurrentWorld for a while and must put it back.
 * PreloadNextSkin works on its own through two flag bits in each slot, which ResetPreviewSkinFlags
 * clears to start the round again.
 */
#include "screens/setup_preview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/car_table.h"
#include "core/debug_log.h"
#include "core/data_stream.h"
#include "core/main_window.h"
#include "core/player_file.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "render/car_skins.h"
#include "render/material_textures.h"
#include "render/render_device.h"
#include "render/screen_modes.h"
#include "render/texture_manager.h"
#include "render/view.h"
#include "scene/small_map.h"
#include "screens/options_screen.h"
#include "screens/setup_lobby.h"
#include "ui/interface_draw.h"
#include "vehicle/car_data_loader.h"
#include "vehicle/car_file_choice.h"
#include "vehicle/car_object.h"
#include "world/world.h"

SetupPreviewState SetupPreview;

namespace {

// 275 degrees in units of 65536 per turn, added to the turn-table heading to place the light.
constexpr uint16_t PreviewLightOffset = 0xC38E;
constexpr uint16_t PreviewCameraTilt = 0xE39;   // 20 degrees
constexpr uint16_t PreviewLightTilt = 0x2AAA;   // 60 degrees
constexpr float PreviewEyeDistance = 12.0f;
constexpr float PreviewLodFactor = 0.1f;
constexpr uint32_t PreviewMapColour = 0xff808080u;
constexpr uint8_t SlotCarSkinAsked = 1;
constexpr uint8_t SlotHelmetAsked = 2;
constexpr const char *PreviewDefaultSkin = "DEFAULT";

// The mask wraps sums past a full turn: heading 0x8000 plus the light offset 0xC38E gives 0x1438E,
// which becomes 0x438E, or 95 degrees.
float PreviewAngle(uint32_t units)
{
    return static_cast<float>(units & 0xffffu) * (6.2831853f / 65536.0f);
}

// Converts to fixed point with 65536 per unit, rounding to the nearest step: 1.6 gives 104858.
int32_t PreviewFix(float value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0f));
}

// Width over height of the interface area.
float PreviewAspect()
{
    // ScreenAspect is height over width, so 0.75 gives 1.333; zero or a negative value falls back
    // to 4:3 and avoids the division.
    return ScreenAspect > 0.0f ? 1.0f / ScreenAspect : 4.0f / 3.0f;
}

// The preview's current world, view and LOD factor, put back on every path.
struct PreviewDrawState {
    // The member initialisers take the snapshot, so the object has to be constructed before the
    // first of these globals is changed.
    World *world = CurrentWorld;
    ViewRecord *view = CurrentView;
    FixTransform matrix = ViewMatrix;
    float lod = LodDistanceFactor;
    float device[16];
    PreviewDrawState() { std::memcpy(device, ViewDeviceMatrix, sizeof(device)); }
    ~PreviewDrawState()
    {
        CurrentWorld = world;
        CurrentView = view;
        ViewMatrix = matrix;
        LodDistanceFactor = lod;
        std::memcpy(ViewDeviceMatrix, device, sizeof(device));
        SetViewMatrix(ViewDeviceMatrix);
        SetViewportRect(0, 0, 0, 0);
    }
};

// The camera is written here and not into MainView. It has static storage, so CurrentView can
// point at it while the car is drawn.
ViewRecord PreviewView;

Material *PreviewLoadSkinTexture(const char *textureName)
{
    return GetMaterialTexture(textureName, 1, 0, 0, nullptr);
}

// What the preview shows this frame.
struct PreviewSource {
    // The pointers are borrowed from a grid slot, from SetupPreview or from globals and serve only
    // within one UpdatePreviewCar call; playerInfo alone is a copy.
    const char *carName;
    const char *skin;
    const CarColours *colours;
    const CarSetup *setup;
    int setupIndex, colourIndex;
    int animationIndex;
    const char *plate;
    uint8_t playerInfo[16];
};

// Tests the raw bytes, so one nonzero byte anywhere in the record makes the set-up count as
// present.
bool PreviewSetupEmpty(const CarSetup &setup)
{
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&setup);
    for (size_t i = 0; i < sizeof(setup); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The local driver's set-up and colours of "Selected Car ".
void FillLocalPlayerInfo()
{
    SetupPreviewState &p = SetupPreview;
    const char *code = GetCarCodeByName(SelectedCarName);
    // Cleared before the code is checked, so that a name without a car code leaves zeros and not
    // the previous car's records.
    std::memset(&p.localSetup, 0, sizeof(p.localSetup));
    std::memset(&p.localColours, 0, sizeof(p.localColours));
    if (code == nullptr) {
        return;
    }
    LoadCarSetupFile(&p.localSetup, code);
    LoadCarColourFile(&p.localColours, code);
}

}  // namespace

Material *(*SetupPreviewSkinLoader)(const char *textureName) = PreviewLoadSkinTexture;

int IsSafeSkinName(const char *name)
{
    return IsSafeSkinFileName(name) ? 1 : 0;
}

// --- Loading ---

int RaceSetupLoadCar(const char *carName, const char *skinKey, const CarColours &colours, const CarSetup &setup,
                     int setupIndex, int colourIndex, int animationIndex, const char *plate,
                     const uint8_t playerInfo[16])
{
    SetupPreviewState &p = SetupPreview;
    // A null or empty name returns before anything is touched, so the car already shown stays
    // loaded.
    if (carName == nullptr || carName[0] == 0) {
        return 0;
    }
    // Only a car of the table: the name reaches a file path.
    const int index = FindCarByName(carName);
    // An unknown name leaves the code null. The old car is still freed below, and the function
    // then returns 0.
    const char *code = index >= 0 ? GetCarCodeByName(carName) : nullptr;
    char file[64];
    std::snprintf(file, sizeof(file), "data\\veh\\%s.veh", code != nullptr ? code : "");
    LogPrintf("Race setup : %s", file);
    // The old car's set-up pointer refers to p.setup, so the car goes before that record is
    // overwritten.
    delete p.car;
    p.car = nullptr;
    // The name is kept even when the load fails. UpdatePreviewCar then sees the same name with no
    // car and does not try the file again every frame.
    CopyString(p.carName, carName, sizeof(p.carName));
    if (code == nullptr) {
        return 0;
    }
    p.setup = setup;
    // Stays exactly as the source gave it, because UpdatePreviewCar compares against it. Storing
    // the replaced skin name here would look like a change and reload the car on every update.
    p.colours = colours;
    // The car draws with its own copy: a skin name that could leave its
    // folder shows the default skin.
    p.carColours = colours;
    if (p.carColours.skin[0] != 0 && !IsSafeSkinName(p.carColours.skin)) {
        std::memset(p.carColours.skin, 0, sizeof(p.carColours.skin));
        CopyString(p.carColours.skin, PreviewDefaultSkin, sizeof(p.carColours.skin));
    }
    CopyString(p.skinKey, skinKey != nullptr ? skinKey : "", sizeof(p.skinKey));
    p.animationIndex = animationIndex;
    std::memcpy(p.playerInfo, playerInfo, sizeof(p.playerInfo));
    // One byte longer than the field, since a name of 16 characters fills it without a terminator.
    char helmet[sizeof(p.playerInfo) + 1];
    std::memcpy(helmet, p.playerInfo, sizeof(p.playerInfo));
    helmet[sizeof(p.playerInfo)] = 0;
    if (helmet[0] != 0 && !IsSafeSkinName(helmet)) {
        std::memset(p.playerInfo, 0, sizeof(p.playerInfo));
        std::memcpy(p.playerInfo, PreviewDefaultSkin, std::strlen(PreviewDefaultSkin));
    }

    CarObject *car = new CarObject;
    CarLoadArguments args;
    args.options = SwapSide ? 1u : 0u;
    args.animationIndex = animationIndex;
    args.setupIndex = setupIndex;
    args.setupIn = &p.setup;
    args.colourIndex = colourIndex;
    args.coloursIn = &p.carColours;
    std::memcpy(args.playerInfo, p.playerInfo, sizeof(args.playerInfo));
    // The whole plateText field is copied whatever the text's length, so a plate that is not null
    // must have that many readable bytes.
    if (plate != nullptr) {
        std::memcpy(args.plateText, plate, sizeof(args.plateText));
    }
    int loaded = 0;
    {
        // CurrentWorld is put back before the result is looked at, so a failed load restores it
        // too.
        World *saved = CurrentWorld;
        CurrentWorld = nullptr;
        loaded = LoadCarDataFile(car, code, args);
        CurrentWorld = saved;
    }
    if (!loaded) {
        delete car;
        return 0;
    }
    // At rest on the turn-table.
    car->handbrake = 1.0f;
    car->previewCar = 1;
    // The values the car ended up with are copied before its pointer is redirected. The other
    // order would lose them. From here on the car reads p.setup, which outlives it.
    if (car->setup != nullptr) {
        p.setup = *car->setup;
    }
    car->setup = &p.setup;
    p.car = car;
    return 1;
}

void RemovePreviewCar()
{
    SetupPreviewState &p = SetupPreview;
    delete p.car;
    p.car = nullptr;
    p.carName[0] = 0;
    // The car is freed at once, but the local driver's files are read again only when the next
    // UpdatePreviewCar finds this flag.
    p.reload = 1;
    if (RaceObjectPtr != nullptr) {
        RaceObjectPtr->listTimer = 0;
        RaceObjectPtr->localSlot = -1;
    }
}

void UpdatePreviewCar(MenuPage *)
{
    SetupPreviewState &p = SetupPreview;
    RaceObject *race = RaceObjectPtr;
    // Also starts afresh when the slot list has shrunk: with localSlot 5 and slotCount 5 the index
    // is already past the end.
    if (p.reload || (race != nullptr && race->localSlot >= race->slotCount)) {
        if (race != nullptr) {
            race->localSlot = -1;
            race->listTimer = 0;
        }
        delete p.car;
        p.car = nullptr;
        p.carName[0] = 0;
        p.reload = 0;
        // The local set-up and colour files are read here and not on every frame; later updates
        // compare with the copies in memory.
        if (SelectedCarName[0] != 0) {
            FillLocalPlayerInfo();
        }
    }
    const int selected = SelectedGridSlot();
    PreviewSource source = {};
    if (race != nullptr && selected >= 0 && selected < race->slotCount) {
        const PlayerSlot &slot = race->slots[selected];
        // An all-zero set-up is passed with index 0, which also leaves it out of the comparison
        // below. Otherwise the values the car took at loading could differ from the zeros and
        // force a reload on each update.
        const bool noSetup = PreviewSetupEmpty(slot.setup);
        source = {slot.carName, slot.colours.skin, &slot.colours, &slot.setup, noSetup ? 0 : -1, -1,
                  slot.info.figure,  slot.info.plate, {}};
        std::memcpy(source.playerInfo, slot.info.helmet, sizeof(source.playerInfo));
    } else {
        source = {SelectedCarName,
                  p.localColours.skin,
                  &p.localColours,
                  &p.localSetup,
                  SetupIndex,
                  ColoursIndex,
                  static_cast<int>(DriverAnimationSetting),
                  PlayerName.tag,
                  {}};
        std::memcpy(source.playerInfo, PlayerDefaultSkin, sizeof(source.playerInfo));
    }
    if (source.carName[0] == 0) {
        if (p.car != nullptr) {
            delete p.car;
            p.car = nullptr;
            p.carName[0] = 0;
        }
        return;
    }
    const bool otherCar = p.carName[0] == 0 || !EqualsNoCase(p.carName, source.carName);
    // The set-up counts only with index -1; with another index, a change in the set-up record
    // alone does not reload the car.
    const bool changed = p.car == nullptr ||
                         std::strncmp(p.skinKey, source.skin, sizeof(p.skinKey)) != 0 ||
                         std::memcmp(&p.colours, source.colours, sizeof(CarColours)) != 0 ||
                         (source.setupIndex == -1 && std::memcmp(&p.setup, source.setup, sizeof(CarSetup)) != 0);
    // After a failed load the car is null, so changed is true but does not count; only another
    // name or the reload flag leads to a new attempt.
    if (otherCar || (changed && p.car != nullptr)) {
        RaceSetupLoadCar(source.carName, source.skin, *source.colours, *source.setup, source.setupIndex,
                         source.colourIndex, source.animationIndex, source.plate, source.playerInfo);
        return;
    }
    if (p.car == nullptr) {
        return;
    }
    // The animation can be switched on the loaded car, so a different index needs no reload.
    if (source.animationIndex != p.animationIndex) {
        p.animationIndex = source.animationIndex;
        p.car->SetAnimationIndex(source.animationIndex);
    }
    if (std::memcmp(source.playerInfo, p.playerInfo, sizeof(p.playerInfo)) != 0) {
        std::memcpy(p.playerInfo, source.playerInfo, sizeof(p.playerInfo));
        p.car->SetPlayerInfo(p.playerInfo, 0);
        p.car->RefreshHelmetSkin();
    }
}

// --- Drawing ---

void DrawSetupPreview(MenuPage *, float top, float bottom)
{
    SetupPreviewState &p = SetupPreview;
    // Zeroed first, so that each path that draws no map reports size 0.
    p.mapSize = 0.0f;
    if (DedicatedMode != DedicatedNone || RenderDevice.Device == nullptr) {
        return;
    }
    const float aspect = PreviewAspect();
    World *world = CurrentWorld;
    const bool loaded = world != nullptr && !WorldIsLoading(world);
    if (loaded && world->currentPath != nullptr && OptionsCurrentTab == 0) {
        // Half the map's width, chosen so that its height fills top to bottom. With top 0.2,
        // bottom 0.8 and aspect 4/3, s is 0.225 and mapX 0.55, which puts the right edge at 1.0.
        const float s = (bottom - top) * 0.5f / aspect;
        p.mapX = 1.0f - 2.0f * s;
        p.mapY = top;
        p.mapSize = s;
        static const float PreviewMapNorthUp[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        DrawSmallMap(world->currentPath, PreviewMapNorthUp, p.mapX, p.mapY, s, PreviewMapColour, 4, nullptr, -1, 0);
    }
    // The heading advances even with no car or on another tab, but stops while the world loads or
    // the window is inactive. The 16-bit cast wraps it, one turn taking 16384 units of
    // FrameElapsed.
    if (loaded && !WindowInactive) {
        p.heading = static_cast<uint16_t>(p.heading + 4u * static_cast<uint32_t>(FrameElapsed));
    }
    CarObject *car = p.car;
    if (car == nullptr || OptionsCurrentTab != 0) {
        return;
    }
    // Must come before the assignments below; its destructor restores the globals when the
    // function ends.
    PreviewDrawState saved;
    // The car steps and draws alone, in no world.
    CurrentWorld = nullptr;
    car->StepStandalone();
    // Starts from the main view, so fields not set below keep its values.
    PreviewView = MainView;
    CurrentView = &PreviewView;
    ViewRecord &view = PreviewView;
    const float heading = PreviewAngle(p.heading);
    const float c = std::cos(heading);
    const float s = std::sin(heading);
    const float tilt = PreviewAngle(PreviewCameraTilt);
    const float d[3] = {-s * std::cos(tilt), c * std::cos(tilt), std::sin(tilt)};
    // The eye 12 m back along d, moved 2 aspect m to the camera's right and
    // 1.6 m up (turned with the heading), so that the car stands in the
    // lower left of the view, clear of the map at the right edge.
    const float offset[3] = {-2.0f * aspect * c, -2.0f * aspect * s, 1.6f};
    view.back = {PreviewFix(d[0]), PreviewFix(d[1]), PreviewFix(d[2])};
    // At heading 0 and aspect 4/3 the eye stands about 2.67 m along negative x, 11.28 m along y
    // and 5.70 m above the car's position.
    view.eye = {car->position.x + PreviewFix(offset[0] + PreviewEyeDistance * d[0]),
                car->position.y + PreviewFix(offset[1] + PreviewEyeDistance * d[1]),
                car->position.z + PreviewFix(offset[2] + PreviewEyeDistance * d[2])};
    view.roll = 0;
    // The light turns with the eye, so the lighting keeps its place in the picture and the car
    // seems to turn, although it is the camera that circles it.
    const float light = PreviewAngle(p.heading + PreviewLightOffset);
    const float lightTilt = PreviewAngle(PreviewLightTilt);
    view.sunDir = {PreviewFix(-std::sin(light) * std::cos(lightTilt)),
                   PreviewFix(std::cos(light) * std::cos(lightTilt)), PreviewFix(std::sin(lightTilt))};
    BuildViewMatrix();
    SetViewWindowFromSettings(aspect * 0.7f);
    // The most detailed model at any distance.
    LodDistanceFactor = PreviewLodFactor;
    p.drawLodFactor = LodDistanceFactor;
    p.drawnWithWorld = CurrentWorld != nullptr ? 1 : 0;
    car->Draw(3, nullptr, 0, 0);
    car->DrawTransparentPass(1);
}

// --- Skins ---

int PreloadSkin(const char *code, const char *skin, char *out)
{
    char name[16];
    const bool helmet = std::strcmp(code, "HEL") == 0;
    int source = 1;
    // The buffer holds 15 characters and the terminator; a longer name becomes the default skin
    // and is not cut short, which could name another file.
    if (skin == nullptr || !IsSafeSkinName(skin) || std::strlen(skin) >= sizeof(name)) {
        CopyString(name, PreviewDefaultSkin, sizeof(name));
    } else if (CarSkinFileExists(code, skin)) {
        CopyString(name, skin, sizeof(name));
    } else {
        // Only the folder of the current option is searched, so a skin present only in the other
        // one gives the default. Without the large option, code HEL and skin RED look for
        // data\skins_x\HEL_RED.dds and give source 2.
        const int large = helmet ? HelmetSkins == 2 : AutoGetSkins == 2;
        char path[96];
        std::snprintf(path, sizeof(path), "data\\%s\\%s_%s.dds", large ? "skins_y" : "skins_x", code, skin);
        if (FileExists(path)) {
            CopyString(name, skin, sizeof(name));
            source = large ? 3 : 2;
        } else {
            CopyString(name, PreviewDefaultSkin, sizeof(name));
        }
    }
    if (out != nullptr) {
        CopyString(out, name, 16);
    }
    char textureName[32];
    std::snprintf(textureName, sizeof(textureName), "%s_%s", code, name);
    // The loader reads the skin folder from the source word during the load.
    SkinMode = source;
    Material *material = SetupPreviewSkinLoader != nullptr ? SetupPreviewSkinLoader(textureName) : nullptr;
    SkinMode = 0;
    if (material == nullptr && RenderDevice.Device != nullptr && DedicatedMode == DedicatedNone) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s %s", Tx(Text_3a_noloadsk), textureName);
        RacePrint(line, RaceMessageWarning);
    }
    return source;
}

void PreloadNextSkin()
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    // Nothing is read while the queue still reports an entry. One entry is enough to ask for, as
    // only the count matters.
    if (SkinQueue.copyEntries != nullptr) {
        SkinDownloadEntry entry;
        if (SkinQueue.copyEntries(&entry, 1) != 0) {
            return;
        }
    }
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        if ((slot.slotFlags & SlotCarSkinAsked) == 0 && slot.carName[0] != 0 && slot.colours.skin[0] != 0) {
            // Marked before the load, so a skin that fails or a car without a code is not tried
            // again on the next call. Slots with an empty car or skin name stay unmarked and are
            // picked up once filled.
            slot.slotFlags |= SlotCarSkinAsked;
            const char *code = GetCarCodeByName(slot.carName);
            if (code != nullptr) {
                char skin[sizeof(slot.colours.skin) + 1] = {};
                std::memcpy(skin, slot.colours.skin, sizeof(slot.colours.skin));
                PreloadSkin(code, skin);
            }
            return;
        }
    }
    // Reached only when no slot has a car skin left to ask for, so helmets come after all of
    // those.
    for (int i = 0; i < race->slotCount; ++i) {
        PlayerSlot &slot = race->slots[i];
        if ((slot.slotFlags & SlotHelmetAsked) == 0 && slot.info.helmet[0] != 0) {
            slot.slotFlags |= SlotHelmetAsked;
            char helmet[sizeof(slot.info.helmet) + 1] = {};
            std::memcpy(helmet, slot.info.helmet, sizeof(slot.info.helmet));
            PreloadSkin("HEL", helmet);
            return;
        }
    }
}

void ResetPreviewSkinFlags()
{
    if (SetupPreview.car != nullptr) {
        SetupPreview.car->RefreshDerived();
    }
    if (RaceObjectPtr != nullptr) {
        for (int i = 0; i < RaceObjectPtr->slotCount; ++i) {
            // Clears just the two request bits and keeps the others: 0x83 becomes 0x80.
            RaceObjectPtr->slots[i].slotFlags &= static_cast<uint8_t>(~(SlotCarSkinAsked | SlotHelmetAsked));
        }
    }
}
