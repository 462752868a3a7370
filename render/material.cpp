/*
 * Keeps one shared Material for each combination of textures and flags, tracks which one is
 * current, and sets the fog states. Lookups go through MaterialMap, a set ordered by the
 * materials' contents, so a stored material's key fields must not change while it is in there.
 * GetMaterial finds or creates, the Find and Lookup functions just search, and the deleting
 * functions take a material out of the set before freeing it. Fog colour, mode and switch are
 * remembered separately, so they can be set in any order.
 */
#include "render/material.h"

#include "core/card_config.h"
#include "render/device_resources.h"
#include "render/geometry_batch.h"
#include "render/render_device.h"
#include "render/render_object.h"
#include "render/state_cache.h"
#include "render/texture_manager.h"

#include <tuple>

std::set<Material *, MaterialLess> MaterialMap;
Material *DefaultMaterial = nullptr;

namespace {

Material *CurrentMaterial = nullptr;
int FogOn = 0;
int FogMode = 0;
uint32_t FogColour = 0;
constexpr float MinFogSpan = 0.001f;

// The pointers are compared as integers because `<` on unrelated pointers has no specified result,
// and the set needs a consistent order.
auto Key(const Material *m)
{
    return std::make_tuple(reinterpret_cast<uintptr_t>(m->texture), reinterpret_cast<uintptr_t>(m->secondTexture),
                           m->Modulate2x, m->AddPass, m->PreLit, m->EnvMapped);
}

uint32_t MaterialKind(const Material *material)
{
    return GetVertexKindOfMaterial(material);
}

}  // namespace

bool MaterialLess::operator()(const Material *a, const Material *b) const
{
    return Key(a) < Key(b);
}

// Erasing goes by key, not by address. A probe or rejected candidate with the same key would
// remove the stored material, so notInMap must be nonzero for everything outside the set.
Material::~Material()
{
    if (!notInMap) {
        MaterialMap.erase(this);
    }
}

// Flags are reduced to 0 or 1 so that callers passing 1 and 2 get the same key. Calling this on a
// material already in MaterialMap would break the set's order.
void Material::Set(TextureRecord *tex, int modulate2x, int addPass, int preLit, int envMapped, TextureRecord *second)
{
    texture = tex;
    secondTexture = second;
    Modulate2x = modulate2x ? 1 : 0;
    AddPass = addPass ? 1 : 0;
    PreLit = preLit ? 1 : 0;
    EnvMapped = envMapped ? 1 : 0;
}

// Environment mapping takes precedence over preLit. The caller passes it as set only when there is
// no add pass; with one, preLit alone decides between 10 and 4.
uint32_t GetVertexKindForMaterial(int preLit, int envMappedWithoutAddPass)
{
    if (envMappedWithoutAddPass) {
        return 1;
    }
    return preLit ? 10 : 4;
}

uint32_t GetVertexKindOfMaterial(const Material *material)
{
    if (material == nullptr) {
        return 4;
    }
    return GetVertexKindForMaterial(material->PreLit, material->EnvMapped && !material->AddPass);
}

Material *GetMaterial(TextureRecord *texture, int modulate2x, int addPass, int preLit, int envMapped,
                      TextureRecord *second)
{
    // A material that exists is found without touching the heap: batches
    // ask for theirs every frame.
    if (Material *existing = LookupMaterial(texture, modulate2x, addPass, preLit, envMapped, second)) {
        return existing;
    }
    Material *candidate = new Material;
    candidate->Set(texture, modulate2x, addPass, preLit, envMapped, second);
    const auto inserted = MaterialMap.insert(candidate);
    if (inserted.second) {
        candidate->notInMap = 0;
        return candidate;
    }
    delete candidate;  // still not in the map
    return *inserted.first;
}

// The probe lives on the stack and serves just as a key, so a search allocates nothing; a miss
// gives null.
Material *LookupMaterial(TextureRecord *texture, int modulate2x, int addPass, int preLit, int envMapped,
                         TextureRecord *second)
{
    Material probe;
    probe.Set(texture, modulate2x, addPass, preLit, envMapped, second);
    const auto found = MaterialMap.find(&probe);
    return found != MaterialMap.end() ? *found : nullptr;
}

// Returns the doubling twin of a material, created on first use, and leaves the given one
// unchanged because others may share it.
Material *DoublingMaterial(Material *material)
{
    if (Modulate2xOn == 0 || material == nullptr || material->Modulate2x != 0) {
        return material;
    }
    return GetMaterial(material->texture, 1, material->AddPass, material->PreLit, material->EnvMapped,
                       material->secondTexture);
}

Material *FindMaterial(const char *textureName, int modulate2x, int addPass, int preLit, int envMapped,
                       TextureRecord *second)
{
    TextureRecord *texture = nullptr;
    if (textureName != nullptr && textureName[0] != 0) {
        texture = FindTexture(textureName);
        // Going on with a null texture would find the untextured material with these flags, so an
        // unknown name ends the search here. An empty or null name does ask for the untextured
        // one.
        if (texture == nullptr) {
            return nullptr;
        }
    }
    return LookupMaterial(texture, modulate2x, addPass, preLit, envMapped, second);
}

Material *GetTextureMaterial(const char *textureName, int modulate2x, int addPass, int preLit, int envMapped,
                             int lodClass, TextureRecord *second)
{
    // Cleared first so that an earlier load's result is not mistaken for this one, also when no
    // name is given and nothing is loaded.
    TextureLoadResult = 0;
    TextureRecord *texture = textureName != nullptr && textureName[0] != 0 ? GetTexture(textureName, lodClass) : nullptr;
    Material *found = LookupMaterial(texture, modulate2x, addPass, preLit, envMapped, second);
    return found != nullptr ? found : GetMaterial(texture, modulate2x, addPass, preLit, envMapped, second);
}

// Removes at most one material per call and tells whether it did; several can share a texture with
// different flags, so a caller wanting them all gone repeats until 0.
int DeleteMaterialOfTexture(TextureRecord *texture)
{
    for (auto it = MaterialMap.begin(); it != MaterialMap.end(); ++it) {
        Material *material = *it;
        if (material->texture == texture) {
            MaterialMap.erase(it);
            // Marked before the delete, or the destructor would erase by key a second time. The
            // current and default pointers are dropped for the same reason of lifetime: they would
            // point at freed memory.
            material->notInMap = 1;
            if (CurrentMaterial == material) {
                CurrentMaterial = nullptr;
            }
            if (DefaultMaterial == material) {
                DefaultMaterial = nullptr;
            }
            delete material;
            return 1;
        }
    }
    return 0;
}

void ResetMaterialBinding()
{
    UnbindTexture(nullptr);
    CurrentMaterial = nullptr;
}

// Every material pointer kept elsewhere dangles after this. Without `recreate` DefaultMaterial
// stays null until CreateDefaultMaterial runs.
void DeleteAllMaterials(int recreate)
{
    CurrentMaterial = nullptr;
    ResetMaterialBinding();
    while (!MaterialMap.empty()) {
        Material *material = *MaterialMap.begin();
        MaterialMap.erase(MaterialMap.begin());
        material->notInMap = 1;
        delete material;
    }
    DefaultMaterial = recreate ? GetMaterial(nullptr, 0, 0, 1, 0, nullptr) : nullptr;
}

void CreateDefaultMaterial()
{
    DefaultMaterial = GetMaterial(nullptr, 0, 0, 1, 0, nullptr);
    UseDefaultVertexConstants();
}

void SelectDefaultMaterial()
{
    ApplyBatchMaterial(DefaultMaterial, GetFvfForVertexKind(MaterialKind(DefaultMaterial)));
}

// Just records the pointer; no device state changes here.
void SetCurrentMaterial(Material *material)
{
    CurrentMaterial = material;
}

Material *GetCurrentMaterial()
{
    return CurrentMaterial;
}

void ClearCurrentMaterial()
{
    CurrentMaterial = nullptr;
}

bool MaterialModulate2x(const Material *material)
{
    return material != nullptr && material->Modulate2x != 0;
}

// False means there was no texture to work with and the stage was left as it was.
bool ApplyMaterialTexture(const Material *material, int stage)
{
    if (material == nullptr || material->texture == nullptr) {
        return false;
    }
    material->texture->ApplyAlphaTest(stage);
    return true;
}

// --- Fog -----------------------------------------------------------------------------------------

void EnableFog(int on)
{
    FogOn = on ? 1 : 0;
    // Applies the remembered mode again, so switching fog off and on restores the colour chosen
    // before.
    ApplyFogMode(FogMode);
}

int FogIsEnabled()
{
    return FogOn;
}

void ApplyFogMode(int mode)
{
    // Stored even while fog is off, so that EnableFog can pick it up later.
    FogMode = mode;
    if (!FogOn || mode == 0) {
        SetRenderStateCached(RsFogEnable, 0);
        return;
    }
    SetRenderStateCached(RsFogEnable, 1);
    switch (mode) {
    case 1:
        SetRenderStateCached(RsFogColor, FogColour & 0xFFFFFF);
        break;
    case 2:
        // Half of each channel, with the mask removing bits shifted in from the channel above:
        // 0x804020 becomes 0x402010.
        SetRenderStateCached(RsFogColor, (FogColour >> 1) & 0x7F7F7F);
        break;
    case 3:
        SetRenderStateCached(RsFogColor, 0);
        break;
    case 4:
        SetRenderStateCached(RsFogColor, 0xFFFFFF);
        break;
    case 5:
        SetRenderStateCached(RsFogColor, 0x808080);
        break;
    // Another mode leaves fog on with the colour set last.
    default:
        break;
    }
}

// A reversed range, with end before start, also falls under the minimum span and has its end
// replaced.
void SetFogRange(uint32_t colour, float start, float end)
{
    FogColour = colour;
    // A range of (nearly) nothing would put infinities into the fog.
    if (end - start < MinFogSpan) {
        end = start + MinFogSpan;
    }
    const float span = end - start;
    // Distance times the first value plus the second gives (end - distance) / span: 1 at the start
    // and 0 at the end. For 100 to 300 that is -0.005 and 1.5, so distance 200 gives 0.5.
    const float c90[4] = {-1.0f / span, end / span, 0.5f, 0.0f};
    SetVertexConstants(90, c90, 1);
    SetRenderStateCached(RsFogVertexMode, FogLinear);
    // Render states hold 32-bit integers, so the floats are passed as their bit patterns, not
    // converted.
    SetRenderStateCached(RsFogStart, FloatBits(start));
    SetRenderStateCached(RsFogEnd, FloatBits(end));
    // Needed for the new colour to reach the device, since modes 1 and 2 derive theirs from
    // FogColour.
    ApplyFogMode(FogMode);
}
