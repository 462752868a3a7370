/*
 * Keeps one shared helmet model and works out which skin a helmet wears. The object is read from
 * its file and kept; the detail levels and one render object are built from it and can be rebuilt
 * without reading the file again. Skins go a separate way: a requested name is checked, looked for
 * on disk, possibly queued for download, and turned into two materials in a HelmetSkin.
 * HelmetSkinSource carries the skin's origin from the name lookup to the material lookup, so the
 * two must run back to back.
 */
#include "scene/helmet.h"

#include <cstdio>
#include <cstring>

#include "core/colour.h"
#include "core/data_stream.h"
#include "core/fixed_math.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "render/car_skins.h"
#include "render/material.h"
#include "render/material_textures.h"
#include "render/model_build.h"
#include "render/model_node.h"
#include "render/object_file.h"
#include "render/render_object.h"
#include "render/texture_manager.h"
#include "vehicle/car_network_services.h"
#include "vehicle/car_object.h"
#include "vehicle/car_skin.h"
#include "vehicle/car_race_services.h"

Object3D *HelmetObject = nullptr;
ModelNode *HelmetModels[HelmetLevelCount] = {};
int HelmetModelCount = 0;
RenderObject *HelmetRenderObject = nullptr;
int HelmetRenderSerial = 0;
// Set by ResolveHelmetSkinName, lent to SkinMode by HelmetSkin::Set and then put back to 0. It is
// 1 for the default or a skin CarSkinFileExists finds, 2 for skins_x and 3 for skins_y.
int HelmetSkinSource = 0;

namespace {

constexpr const char *HelmetCode = "HEL";
constexpr const char *DefaultHelmet = "DEFAULT";
constexpr int MaxHelmetSlots = 32;

// The helmet's texture slots: the distinct materials of its level-0 model.
Material *HelmetSlots[MaxHelmetSlots];
int HelmetSlotCount = 0;

// HelmetObject stays loaded, so BuildHelmetModels can begin with this and build again from it.
void FreeHelmetModels()
{
    for (ModelNode *&node : HelmetModels) {
        DeleteModelNode(node);
        node = nullptr;
    }
    HelmetModelCount = 0;
    DeleteRenderObject(&HelmetRenderObject);
    HelmetSlotCount = 0;
}

// Every skin texture of the object (and its children) names the built-in
// helmet.
void SetDefaultSkin(Object3D &object)
{
    for (uint32_t i = 0; i < object.textureCount; ++i) {
        if (object.textures[i].flags & TextureCarSpecific) {
            std::memset(object.textures[i].name, 0, sizeof(object.textures[i].name));
            std::snprintf(object.textures[i].name, sizeof(object.textures[i].name), "%s_%s", HelmetCode,
                          DefaultHelmet);
        }
    }
    for (int c = 0; c < object.childCount; ++c) {
        SetDefaultSkin(object.children[c]);
    }
}

ModelNode *BuildHelmetLevel(int level)
{
    ModelNode *node = CreateModelNode();
    if (node != nullptr) {
        BuildModelFromObject(HelmetObject, node, level, BuildChildren, 0, 65536, 65536, AllObjectParts);
    }
    return node;
}

void CollectSlots(const ModelNode &node)
{
    for (int i = 0; i < node.listCount; ++i) {
        // Lists that share a material take one slot between them.
        AddUniqueEntry(&HelmetSlotCount, HelmetSlots, MaxHelmetSlots, node.lists[i].material);
    }
    for (int c = 0; c < node.childCount; ++c) {
        if (node.children[c] != nullptr) {
            CollectSlots(*node.children[c]);
        }
    }
}

// A skin name that may come from another program (a field of
// HelmetSkinNameLength bytes that need not end): copied to out when the
// skin-name check takes it.
bool SafeSkinName(const char *name, char *out)
{
    if (!IsSafeSkinFileName(name)) {
        return false;
    }
    CopyString(out, name, HelmetSkinNameLength);
    return true;
}

uint32_t NetworkWord(uint32_t (*entry)())
{
    return entry != nullptr ? entry() : 0;
}

int HelmetOnDedicatedHost()
{
    if (CarNetwork.isDedicatedHost != nullptr) {
        return CarNetwork.isDedicatedHost();
    }
    return DedicatedMode != DedicatedNone;
}

}  // namespace

void LoadHelmetModel()
{
    if (!GraphicsEnabled) {
        return;
    }
    FreeHelmetModel();
    HelmetObject = new Object3D();
    InitObject3D(HelmetObject);
    if (!ReadObjectFile(HelmetObject, nullptr, HelmetFilePath, 0, nullptr)) {
        FreeObject3D(HelmetObject);
        delete HelmetObject;
        HelmetObject = nullptr;
    }
    // Runs after a failed read too: without an object it returns early and leaves no models.
    BuildHelmetModels();
}

void BuildHelmetModels()
{
    FreeHelmetModels();
    if (HelmetObject == nullptr) {
        return;
    }
    // The default name has to be in place before LoadObjectTextures loads the object's textures.
    SetDefaultSkin(*HelmetObject);
    LoadObjectTextures(HelmetObject, 0, 1, 0, AllObjectParts);
    // Level 0 is built once just to gather its materials, since InitParts needs the slot count
    // before any level can fill the render object; the loop below builds it again.
    ModelNode *first = BuildHelmetLevel(0);
    if (first == nullptr) {
        return;
    }
    CollectSlots(*first);
    DeleteModelNode(first);

    char name[RenderObjectNameSize];
    std::snprintf(name, sizeof(name), "HEL%d", HelmetRenderSerial++);
    const int levels = HelmetObject->lodCount < HelmetLevelCount ? HelmetObject->lodCount : HelmetLevelCount;
    HelmetRenderObject = CreateRenderObject(name);
    if (HelmetRenderObject != nullptr) {
        HelmetRenderObject->InitParts(HelmetSlotCount, levels);
        for (int i = 0; i < HelmetSlotCount; ++i) {
            HelmetRenderObject->SetPartMaterial(i, HelmetSlots[i], 14, 14, 14, 14);
        }
    }
    for (int level = 0; level < levels; ++level) {
        ModelNode *node = BuildHelmetLevel(level);
        if (node == nullptr) {
            // Stopping at the first failure keeps HelmetModelCount the length of an unbroken run
            // of levels from 0.
            break;
        }
        if (HelmetRenderObject != nullptr) {
            node->FillRenderObject(HelmetRenderObject, FillAllLists);
        }
        HelmetModels[level] = node;
        HelmetModelCount = level + 1;
    }
    if (HelmetRenderObject != nullptr) {
        HelmetRenderObject->Build(0);
    }
}

void FreeHelmetModel()
{
    FreeHelmetModels();
    if (HelmetObject != nullptr) {
        FreeObject3D(HelmetObject);
        delete HelmetObject;
        HelmetObject = nullptr;
    }
}

// The render object pointer has to be cleared before BuildHelmetModels, whose first step would
// otherwise delete it.
void ResetHelmetModels()
{
    // The render object went with the device: forgotten, not deleted.
    HelmetRenderObject = nullptr;
    HelmetSlotCount = 0;
    BuildHelmetModels();
}

void RefreshHelmetTextures()
{
    TextureRecord *second = GetTrackDefaultTexture();
    for (int i = 0; i < HelmetModelCount; ++i) {
        SetMaterialTexture(HelmetModels[i], second);
    }
    if (HelmetRenderObject != nullptr) {
        for (int p = 0; p < HelmetRenderObject->partCount; ++p) {
            const Material *m = HelmetRenderObject->parts[p].material;
            // The part gets a material with the same texture and modes but the new second texture;
            // parts that already have it are left alone.
            if (m != nullptr && m->secondTexture != second) {
                HelmetRenderObject->parts[p].material =
                    GetMaterial(m->texture, m->Modulate2x, m->AddPass, m->PreLit, m->EnvMapped, second);
            }
        }
    }
}

// Writes the name to use into out, which needs room for HelmetSkinNameLength + 1 bytes. The
// default goes in first, so each path that finds nothing usable still leaves a valid name.
// CarSkinFileExists is asked first, then the skins_x or skins_y folder, and last a download is
// requested.
void ResolveHelmetSkinName(const char *name, uint32_t wantedTime, char *out)
{
    std::strcpy(out, DefaultHelmet);
    HelmetSkinSource = 1;
    char skin[HelmetSkinNameLength + 1];
    if (name == nullptr || !SafeSkinName(name, skin) || std::strcmp(skin, DefaultHelmet) == 0) {
        return;
    }
    if (CarSkinFileExists(HelmetCode, skin)) {
        std::strcpy(out, skin);
        return;
    }
    HelmetSkinSource = HelmetSkins == 2 ? 3 : 2;
    char path[96];
    std::snprintf(path, sizeof(path), "data\\%s\\%s_%s.dds", HelmetSkins == 2 ? "skins_y" : "skins_x", HelmetCode,
                  skin);
    const uint32_t t = GetFileTimeMinutes(path);
    if (t != 0) {
        // The wanted time is capped at StartFileTimeMinutes: wanted 5000 with a start of 4000
        // accepts a file of 4200. An older file is still taken when any of the other conditions
        // below rules out a download.
        const uint32_t newest = wantedTime < StartFileTimeMinutes ? wantedTime : StartFileTimeMinutes;
        if (t >= newest || NetworkWord(CarNetwork.skinDownloadPermission) == 0 || HelmetSkins == 0 ||
            (NetworkWord(CarNetwork.masterHostWord) & 1) != 0 || HelmetOnDedicatedHost()) {
            std::strcpy(out, skin);
            return;
        }
    }
    const int queued = CarNetwork.queueSkinDownload != nullptr
                           ? CarNetwork.queueSkinDownload(HelmetCode, skin, 1, HelmetSkinSource == 3 ? 1 : 0)
                           : 0;
    // Only a request that was not queued is reported; in both cases out keeps the default name.
    if (!queued) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s %s_%s", Tx(Text_3a_noloadsk), HelmetCode, skin);
        RacePrintMessage(line, ColourSalmon);
    }
    // Reset only now, because the queue call above still tests it for 3; the default name goes
    // with source 1.
    HelmetSkinSource = 1;
}

int IsCustomHelmetSkin(const char *name)
{
    char skin[HelmetSkinNameLength + 1];
    if (name == nullptr || !SafeSkinName(name, skin) || std::strcmp(skin, DefaultHelmet) == 0) {
        return 0;
    }
    return CarSkinFileTime(HelmetCode, skin) != 0 ? 1 : 0;
}

void HelmetSkin::Set(const char *name, uint32_t wantedTime)
{
    // Cleared first, so a dedicated host or a missing helmet object leaves both null.
    textures[0] = textures[1] = nullptr;
    if (HelmetOnDedicatedHost() || HelmetObject == nullptr) {
        return;
    }
    char resolved[HelmetSkinNameLength + 1];
    ResolveHelmetSkinName(name, wantedTime, resolved);
    std::snprintf(textureName, sizeof(textureName), "%s_%s", HelmetCode, resolved);
    // SkinMode is borrowed for the two lookups and put back, so skins loaded later see the mode
    // they had before.
    const int savedMode = SkinMode;
    SkinMode = HelmetSkinSource;
    textures[0] = GetMaterialTexture(textureName, 2, 1, 0, nullptr);
    textures[1] = GetMaterialTexture(textureName, 1, 0, 0, nullptr);
    SkinMode = savedMode;
    HelmetSkinSource = 0;
}

void HelmetSkin::Refresh()
{
    // Only textures[0] follows the track's default texture; textures[1] stays as Set made it.
    Material *m = textures[0];
    TextureRecord *second = GetTrackDefaultTexture();
    if (m != nullptr && m->secondTexture != second) {
        textures[0] = GetMaterial(m->texture, m->Modulate2x, m->AddPass, m->PreLit, m->EnvMapped, second);
    }
}

int SetCarHelmetSkin(HelmetSkin *helmet, const uint8_t info[16], uint32_t word)
{
    if (helmet == nullptr) {
        return 0;
    }
    char name[HelmetSkinNameLength + 1];
    std::memcpy(name, info, HelmetSkinNameLength);
    name[HelmetSkinNameLength] = 0;
    // Zeroed first, so that the returned value tells of this call alone; it stays 0 when Set
    // returns early.
    TextureMissing = 0;
    helmet->Set(name, word);
    return TextureMissing;
}

void RefreshCarHelmetSkins()
{
    RefreshHelmetTextures();
}

void DrawHelmetOnHead(ModelNode *model, const FixTransform &toView, const FixTransform &headKey)
{
    FixTransform halfTurn;
    halfTurn.matrix = FixIdentityMatrix;
    // With y and z both negated this is a half turn about the x axis, taking (1, 2, 3) to (1, -2,
    // -3); negating just one would mirror the helmet.
    halfTurn.matrix.m[4] = -65536;
    halfTurn.matrix.m[8] = -65536;
    halfTurn.position = {0, 0, 0};
    FixTransform head;
    headKey.Compose(halfTurn, head);
    FixTransform headToView;
    // The half turn is already combined with the head key here, so the view transform applies to
    // the turned helmet.
    toView.Compose(head, headToView);
    model->Draw(1, headToView, 0);
}
