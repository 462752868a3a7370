/*
 * Settles which skin a car is drawn with and writes that skin's name, the body tints and the plate
 * band into the car model's body object. CheckSkin looks for the skin's file and decides whether a
 * fetch is wanted; RequestSkinDownload acts on that answer by queuing one. ApplySkinToMaterials
 * takes the outcome as its pending flag, renames the car-specific textures, keeps the name in
 * skinTextureName and tints the colour records. The name queries at the end compare against that
 * kept name, the car's colour record or the player's name.
 */
#include "vehicle/car_skin.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/translation_table.h"
#include "core/data_stream.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "render/car_skins.h"
#include "render/material.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "vehicle/car_network_services.h"
#include "vehicle/car_object.h"
#include "vehicle/car_race_services.h"

// CheckSkin writes this only once the ordinary skin file was not found; its earlier returns leave
// the value of a previous call.
uint32_t SkinStateWord = 0;

namespace {

constexpr int MaterialNameOffset = 4;  // a colour record's name follows its colour

// The car's short name as a terminated text.
struct ShortNameText {
    // One byte longer than the field, because shortName may fill all its bytes without a
    // terminator.
    char text[sizeof(CarObject::shortName) + 1];

    explicit ShortNameText(const CarObject &car)
    {
        std::memcpy(text, car.shortName, sizeof(car.shortName));
        text[sizeof(car.shortName)] = 0;
    }
};

// The skin name of a colour record as a terminated text ("" for none).
const char *SkinOf(const CarColours *colours)
{
    // A record whose last skin byte is not zero counts as having no skin, so text functions cannot
    // run past the field. The result points into the record and lasts only as long as it does.
    return colours != nullptr && colours->skin[sizeof(colours->skin) - 1] == 0 ? colours->skin : "";
}

uint32_t NetworkWord(uint32_t (*entry)())
{
    // An unset entry reads as 0, which for the download permission means that nothing is fetched.
    return entry != nullptr ? entry() : 0;
}

int NetworkFlag(int (*entry)())
{
    return entry != nullptr ? entry() : 0;
}

int IsDedicatedHost()
{
    // The network entry's answer wins when it is set; DedicatedMode decides only without it.
    if (CarNetwork.isDedicatedHost != nullptr) {
        return CarNetwork.isDedicatedHost();
    }
    return DedicatedMode != DedicatedNone;
}

// The body object is the car model's and shared: the skin names, tints and
// plate bands are written into it just before each car's model nodes are
// built from it.
Object3D *Writable(const Object3D *object)
{
    return const_cast<Object3D *>(object);
}

template <typename Visit>
void ForEachObject(Object3D *object, const Visit &visit)
{
    if (object == nullptr) {
        return;
    }
    visit(*object);
    for (int i = 0; i < object->childCount; i++) {
        ForEachObject(&object->children[i], visit);
    }
}

}  // namespace

void TintMaterials(CellGrid *materials, const Colour colours[4])
{
    if (materials == nullptr || materials->cells == nullptr || colours == nullptr) {
        return;
    }
    const int count = materials->width * materials->height;
    for (int i = 0; i < count; i++) {
        uint8_t *bytes = materials->cells[i].bytes;
        const char *name = reinterpret_cast<const char *>(bytes + MaterialNameOffset);
        // These are bytes 8 and 9 of the cell. A record named "bodyc2" gives letter 'C' and d = 2,
        // so it takes colours[1].
        const int letter = name[4] >= 'a' && name[4] <= 'z' ? name[4] - 'a' + 'A' : name[4];
        const int d = name[5] - '0';
        if (d < 1 || d > 4 || letter < 'C' || letter > 'M') {
            continue;
        }
        const Colour &c = colours[d - 1];
        if (letter == 'C' || letter == 'M') {
            bytes[0] = c.red;
            bytes[1] = c.green;
            bytes[2] = c.blue;
            bytes[3] = c.flags;
        } else if (letter == 'D' || letter == 'E') {
            const int share = letter == 'D' ? 3 : 2;
            // Multiplying before dividing keeps the fraction from truncating to 0: red 200 becomes
            // 120 for 'D' and 80 for 'E'. Byte 3 keeps its old value here.
            bytes[0] = static_cast<uint8_t>(c.red * share / 5);
            bytes[1] = static_cast<uint8_t>(c.green * share / 5);
            bytes[2] = static_cast<uint8_t>(c.blue * share / 5);
        }
    }
}

int PlateBandOffset(int32_t plateSlot)
{
    // Slots 0, 1, 2 and 3 give 48, 32, 16 and 0; slot 4 starts again at 48.
    return 48 - 16 * (plateSlot % 4);
}

void SetMaterialTexture(ModelNode *node, TextureRecord *texture)
{
    if (node == nullptr || node->lists == nullptr) {
        return;
    }
    for (int i = 0; i < node->listCount; i++) {
        const Material *m = node->lists[i].material;
        if (m == nullptr || m->secondTexture == texture) {
            continue;
        }
        // The list's pointer is swapped and the old material left untouched, so other lists that
        // hold it keep their look.
        node->lists[i].material = GetMaterial(m->texture, m->Modulate2x, m->AddPass, m->PreLit, m->EnvMapped, texture);
    }
}

int CarObject::WantsRemoteSkin() const
{
    if (!isRemote || NetworkFlag(CarNetwork.multiplayerReplayPlaying) || NetworkFlag(CarNetwork.sessionAddingCar)) {
        return 0;
    }
    return NetworkFlag(CarNetwork.hasSlotOfConnection) ? 1 : 0;
}

// Returns 0 when no fetch is needed or allowed, and 1 when one is wanted or the name was refused.
// A caller that must tell the two cases of 1 apart has to test the name again, as
// RequestSkinDownload does.
int CarObject::CheckSkin()
{
    const char *skin = SkinOf(colours);
    // No name, or one that is not a safe file name (skin names come from
    // other programs): no file to look for or fetch, the default skin is drawn.
    if (!IsSafeSkinFileName(skin)) {
        return 1;
    }
    // The first colour record's skin is the one ApplySkinToMaterials falls back on while another
    // is pending, so it needs no file search.
    if (colourTable != nullptr && colourCount > 0 && EqualsNoCase(skin, SkinOf(&colourTable[0]))) {
        return 0;
    }
    const ShortNameText code(*this);
    // This call has to stay ahead of the file test below, so that a file it puts in place is found
    // there.
    if (!WantsRemoteSkin() && CarNetwork.takeCachedSkin != nullptr) {
        CarNetwork.takeCachedSkin(code.text, skin);
    }
    if (CarSkinFileExists(code.text, skin)) {
        return 0;
    }
    char path[64];
    SkinStateWord = 2;
    const char *folder = "skins_x";
    if (AutoGetSkins == 2) {
        SkinStateWord = 3;
        folder = "skins_y";
    }
    std::snprintf(path, sizeof(path), "data\\%s\\%s_%s.dds", folder, code.text, skin);
    const uint32_t t = GetFileTimeMinutes(path);
    if (t != 0) {
        // This is the earlier of the two times. With skinTime 500 and StartFileTimeMinutes 800, a
        // download from 600 is accepted, while one from 400 goes on to the permission test.
        const uint32_t newest = skinTime < StartFileTimeMinutes ? skinTime : StartFileTimeMinutes;
        if (t >= newest) {
            return 0;
        }
    }
    // Whoever turned downloads off never gets one, whether or not an older
    // download is lying about.
    if (NetworkWord(CarNetwork.skinDownloadPermission) == 0 || AutoGetSkins == 0 ||
        (NetworkWord(CarNetwork.masterHostWord) & 1) != 0 || IsDedicatedHost()) {
        // A 0 from here does not mean that a file was found; the skin may be missing or outdated.
        return 0;
    }
    SkinStateWord = 1;
    return 1;
}

int CarObject::RequestSkinDownload()
{
    const int answer = CheckSkin();
    const char *skin = SkinOf(colours);
    // An empty or refused skin name names no file: the car keeps its default
    // skin and nothing is asked of the downloader.
    if (answer != 1 || !IsSafeSkinFileName(skin)) {
        return answer;
    }
    const ShortNameText code(*this);
    const int queued = CarNetwork.queueSkinDownload != nullptr
                           ? CarNetwork.queueSkinDownload(code.text, skin, 1, AutoGetSkins == 2 ? 1 : 0)
                           : 0;
    // An unset queue entry counts as a failed request. The failure is only printed, and the caller
    // still gets 1.
    if (!queued) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s %s_%s", Tx(Text_3a_noloadsk), code.text, skin);
        RacePrintMessage(line, ColourSalmon);
    }
    return answer;
}

void CarObject::ApplySkinToMaterials(int skinPending)
{
    if (bodyObject == nullptr) {
        return;
    }
    // While the skin is pending the car wears the first colour record's skin; without a colour
    // table its own record is used even then.
    const CarColours *source = skinPending && colourTable != nullptr && colourCount > 0 ? &colourTable[0] : colours;
    const ShortNameText code(*this);
    char name[SkinNameLength];
    FormatCarSkinName(name, code.text, SkinOf(source));
    static_assert(sizeof(skinTextureName) == SkinNameLength, "the car keeps a whole skin name");
    // UsesSkinTexture compares with this copy later, so it must be the same name that goes into
    // the textures below.
    std::memcpy(skinTextureName, name, SkinNameLength);
    ForEachObject(Writable(bodyObject), [&name](Object3D &object) {
        for (uint32_t i = 0; i < object.textureCount; i++) {
            if (object.textures[i].flags & TextureCarSpecific) {
                static_assert(sizeof(object.textures[i].name) >= SkinNameLength, "a skin name fits a texture name");
                // The texture name field may be longer than a skin name, so clearing it first
                // removes the tail of the old name.
                std::memset(object.textures[i].name, 0, sizeof(object.textures[i].name));
                std::memcpy(object.textures[i].name, name, SkinNameLength);
            }
        }
    });
    // The tints come from the car's own colour record, even when the skin name came from
    // colourTable[0].
    TintBodyMaterials();
}

void CarObject::TintBodyMaterials()
{
    if (bodyObject == nullptr || colours == nullptr) {
        return;
    }
    const Colour *tints = colours->body;
    ForEachObject(Writable(bodyObject), [tints](Object3D &object) { TintMaterials(&object.surfaces, tints); });
}

void CarObject::SetPlateMaterials()
{
    if (bodyObject == nullptr) {
        return;
    }
    const int v = PlateBandOffset(plateSlot);
    ForEachObject(Writable(bodyObject), [v](Object3D &object) {
        for (uint32_t i = 0; i < object.materialCount; i++) {
            ObjectMaterial &material = object.materials[i];
            // A material whose index lies outside the texture list has no name to compare and is
            // skipped.
            if (material.texture >= object.textureCount) {
                continue;
            }
            const char *texture = object.textures[material.texture].name;
            if (EqualsNoCase(texture, "s_plate") || EqualsNoCase(texture, "s_plate_atest")) {
                material.uOffset = 0;
                material.vOffset = static_cast<uint8_t>(v);
                // With offsets in 1/64 of the texture, this spans the full width and a quarter of
                // the height, one of the four bands.
                material.uRepeat = 64;
                material.vRepeat = 16;
            }
        }
    });
}

int CarObject::UsesSkinTexture(const char *textureName, int helmet) const
{
    if (textureName == nullptr || textureName[0] == 0) {
        return 0;
    }
    if (!helmet) {
        // This tests the skin last applied, which may be the fallback, whereas WearsSkin tests the
        // one in the car's own colour record.
        return skinTextureName[0] != 0 && EqualsNoCase(skinTextureName, textureName) ? 1 : 0;
    }
    char name[sizeof(playerInfo) + 1];
    std::memcpy(name, playerInfo, sizeof(playerInfo));
    name[sizeof(playerInfo)] = 0;
    if (name[0] == 0) {
        return 0;
    }
    char helmetName[SkinNameLength];
    FormatCarSkinName(helmetName, "HEL", name);
    return EqualsNoCase(helmetName, textureName) ? 1 : 0;
}

int CarObject::WearsSkin(const char *code, const char *skin, int helmet) const
{
    if (code == nullptr || skin == nullptr || skin[0] == 0) {
        return 0;
    }
    if (helmet) {
        char name[sizeof(playerInfo) + 1];
        std::memcpy(name, playerInfo, sizeof(playerInfo));
        name[sizeof(playerInfo)] = 0;
        // For a helmet the player's name alone decides; code only has to be non-null.
        return EqualsNoCase(name, skin) ? 1 : 0;
    }
    const ShortNameText own(*this);
    return EqualsNoCase(own.text, code) && EqualsNoCase(SkinOf(colours), skin) ? 1 : 0;
}

void CarObject::AddSkinNames(int onlyHelmet)
{
    if (CarNetwork.addSessionSkinName == nullptr) {
        return;
    }
    if (!onlyHelmet) {
        const ShortNameText code(*this);
        CarNetwork.addSessionSkinName(code.text, SkinOf(colours));
    }
    // The helmet name is added in both modes, even when the player's name is empty.
    char helmet[sizeof(playerInfo) + 1];
    std::memcpy(helmet, playerInfo, sizeof(playerInfo));
    helmet[sizeof(playerInfo)] = 0;
    CarNetwork.addSessionSkinName("HEL", helmet);
}
