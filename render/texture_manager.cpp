/*
 * Keeps the program's textures as named records and remembers what each device stage has bound, so
 * that repeated binds cost nothing. A lookup that misses the map builds a path from the skin mode
 * and passes it to the file loader; a failed load yields the shared placeholder. CreateTexture
 * makes or refills a record and enters it in the map, and the record's destructor undoes both.
 * ReleaseRenderTargetTextures must run before a device Reset and RestoreRenderTargetTextures after
 * it, since textures outside the managed pool do not survive one.
 */
#include "render/texture_manager.h"

#include "platform/file_system.h"
#include "render/device_resources.h"
#include "render/render_device.h"
#include "render/render_link.h"
#include "render/state_cache.h"

#include <cstdio>
#include <cstring>
#include <vector>

TextureMapType TextureMap;
TextureRecord *PlaceholderTexture = nullptr;
uint32_t BlockSurf[2] = {};
int SkinMode = 0;
int TextureLoadResult = 0;

namespace {

// Indexed by the low two bits of the LOD class: class 0 gives -1.0, class 3 gives -4.0, and class
// 5 wraps to 1 and gives -2.0. A more negative bias picks more detailed levels.
constexpr float LodBias[4] = {-1.0f, -2.0f, -3.0f, -4.0f};

// The texture handle last sent to each stage, 0 for none. Entries are compared by handle and not
// by record, so they have to be cleared when their texture is released.
uint32_t StageCache[DeviceStageCount] = {};
uint8_t LastLodClass = 0;
uint16_t StampCounter = 0;

GraphicsDevice *Device()
{
    return RenderDevice.Device;
}

// Folds ASCII letters only and ignores the locale, so the order of the map cannot shift while the
// program runs.
unsigned char Fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Through the file layer: the program's paths use backslashes and any case.
bool TextureFileExists(const char *path)
{
    FILE *file = PlatformOpenFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Searches by pointer, not by name: a record that never entered the map, such as the placeholder
// or one whose creation failed, then removes nobody else's entry.
void EraseEntry(TextureRecord *record)
{
    for (auto it = TextureMap.begin(); it != TextureMap.end(); ++it) {
        if (it->second == record) {
            TextureMap.erase(it);
            return;
        }
    }
}

}  // namespace

bool TextureNameLess::operator()(const std::string &a, const std::string &b) const
{
    // Unequal lengths matter only when the shorter name is a prefix of the longer: "Tree" and
    // "TREE" are one key, and "tree" sorts before "tree2".
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
        const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y;
        }
    }
    return a.size() < b.size();
}

// Deleting a record changes TextureMap, so a loop that deletes must not go on using an iterator to
// that entry.
TextureRecord::~TextureRecord()
{
    EraseEntry(this);
    ReleaseTextureInterface(this);
}

uint32_t TextureRecord::MemorySize() const
{
    if (texture == 0 || Device() == nullptr) {
        return 0;
    }
    // A full 4 x 4 chain at 4 bytes a pixel adds 64 + 16 + 4 = 84. One level that cannot be
    // measured drops the partial sum.
    const int count = Device()->TextureLevels(texture);
    uint32_t total = 0;
    for (int level = 0; level < count; ++level) {
        int w = 0;
        int h = 0;
        if (!Device()->TextureLevelSize(texture, level, &w, &h)) {
            return 0;
        }
        const int bytes = FormatLevelBytes(format, w, h);
        if (bytes <= 0) {
            return 0;
        }
        total += static_cast<uint32_t>(bytes);
    }
    return total;
}

void TextureRecord::ApplyAlphaTest(int stage)
{
    SetStageTexture(stage, this);
    // The alpha test is a single state of the device, not one per stage, so textures on the higher
    // stages leave the choice of stage 0 alone.
    if (stage != 0) {
        return;
    }
    if (alphaReference != 0) {
        SetRenderStateCached(RsAlphaTestEnable, 1);
        SetRenderStateCached(RsAlphaRef, alphaReference);
    } else {
        SetRenderStateCached(RsAlphaTestEnable, 0);
    }
}

int CreateTexture(const char *name, int width, int height, uint32_t format, TextureRecord **out, int renderTarget,
                  int lodClass, int levels, uint16_t stamp)
{
    const char *key = name != nullptr ? name : "";
    TextureRecord *record = FindTexture(key);
    // Decides who cleans up on failure: only a record born in this call may be deleted, as others
    // may hold pointers to an older one.
    const bool made = record == nullptr;
    if (made) {
        record = new TextureRecord;
        std::snprintf(record->name, sizeof(record->name), "%s", key);
    }
    record->format = format;
    record->pool = renderTarget ? PoolDefault : PoolManaged;
    // With a zero width or height only the record's fields are set; no device texture is made, and
    // one it already has stays.
    if (width != 0 && height != 0) {
        ReleaseTextureInterface(record);
        uint32_t texture = 0;
        // A negative count and 0xFF both become 0, which asks Direct3D for the full chain; 3 stays
        // 3. Below, -1 is stored as 0xFF, so a restore that passes the stored value back gets the
        // same chain.
        const int wanted = levels < 0 || levels == DefaultTextureLevels ? 0 : levels;
        if (Device() == nullptr ||
            Device()->CreateTexture(width, height, wanted, renderTarget ? UsageRenderTarget : 0, format, record->pool,
                                    &texture) != DeviceOk) {
            if (made) {
                delete record;
            }
            return -1;
        }
        record->texture = texture;
    }
    record->loadPath[0] = 0;
    record->width = static_cast<uint32_t>(width);
    record->height = static_cast<uint32_t>(height);
    if (renderTarget) {
        record->flags |= TextureFlagRenderTarget;
    }
    record->lodClass = static_cast<uint8_t>(lodClass);
    record->levels = static_cast<uint8_t>(levels < 0 ? DefaultTextureLevels : levels);
    record->useStamp = stamp;
    // The map sees a new record only after the device has accepted it.
    if (made) {
        TextureMap[record->name] = record;
    }
    *out = record;
    return 0;
}

TextureRecord *FindTexture(const char *name)
{
    const auto found = TextureMap.find(name != nullptr ? name : "");
    return found != TextureMap.end() ? found->second : nullptr;
}

TextureRecord *GetTexture(const char *name, int lodClass)
{
    TextureRecord *record = FindTexture(name);
    if (record != nullptr) {
        if (lodClass > record->lodClass) {
            record->lodClass = static_cast<uint8_t>(lodClass);
        }
        return record;
    }
    // The result can be dropped because a failed load has already put the placeholder in the
    // record pointer.
    LoadTextureByName(name, &record, lodClass);
    return record;
}

int LoadTextureByName(const char *name, TextureRecord **out, int lodClass)
{
    char path[96] = {};
    uint16_t stamp = 0;
    const char *n = name != nullptr ? name : "";
    // An empty name leaves the path empty; the loader refuses that and the caller gets the
    // placeholder.
    if (n[0] != 0) {
        switch (SkinMode) {
        case 1:
            std::snprintf(path, sizeof(path), "data\\skins\\%s.jpg", n);
            // The .jpg is used only when compression is off and the file exists; otherwise the
            // .dds path is passed on without a check, and a missing file shows up as a load
            // failure.
            if (CompressTextures || !TextureFileExists(path)) {
                std::snprintf(path, sizeof(path), "data\\skins_dds\\%s.dds", n);
            }
            // Modes 1 to 3 stamp each load with a new id. The other modes keep 0, a value
            // NextResourceId does not return.
            stamp = NextResourceId();
            break;
        case 2:
            std::snprintf(path, sizeof(path), "data\\skins_x\\%s.dds", n);
            stamp = NextResourceId();
            break;
        case 3:
            std::snprintf(path, sizeof(path), "data\\skins_y\\%s.dds", n);
            stamp = NextResourceId();
            break;
        case 4:
            std::snprintf(path, sizeof(path), "data\\training\\%s.jpg", n);
            break;
        default:
            // "brick" becomes data\pic\brick.raw, while "brick.bmp" keeps its own extension.
            std::snprintf(path, sizeof(path), std::strchr(n, '.') != nullptr ? "data\\pic\\%s" : "data\\pic\\%s.raw",
                          n);
            break;
        }
    }
    const int result = LoadTextureFile(path, out, n, lodClass, stamp);
    if (result != 0) {
        *out = PlaceholderTexture;
    }
    return result;
}

// Only the map entry and the bindings go. The record and its device texture live on, and the
// caller has to delete them.
void RemoveTexture(TextureRecord *record)
{
    if (record == nullptr) {
        return;
    }
    UnbindTexture(record);
    EraseEntry(record);
}

void DeleteTexture(TextureRecord *record)
{
    if (record == nullptr) {
        return;
    }
    // Unbinding needs the handle, which the destructor sets to 0, so it has to come first.
    UnbindTexture(record);
    delete record;
}

void ReleaseTextureInterface(TextureRecord *record)
{
    if (record == nullptr || record->texture == 0) {
        return;
    }
    // A stale entry would make SetStageTexture skip the bind if a later texture were given the
    // same handle value.
    for (uint32_t &bound : StageCache) {
        bound = bound == record->texture ? 0 : bound;
    }
    if (Device() != nullptr) {
        Device()->ReleaseTexture(record->texture);
    }
    record->texture = 0;
}

uint32_t GetTextureMemory()
{
    uint32_t total = 0;
    for (const auto &entry : TextureMap) {
        total += entry.second->MemorySize();
    }
    return total;
}

void SetStageTexture(int stage, TextureRecord *record)
{
    if (stage < 0 || stage >= DeviceStageCount) {
        return;
    }
    const uint32_t texture = record != nullptr ? record->texture : 0;
    // An unchanged handle sends nothing at all, the LOD bias included.
    if (StageCache[stage] == texture) {
        return;
    }
    if (Device() != nullptr) {
        Device()->SetTexture(stage, texture);
    }
    StageCache[stage] = texture;
    const uint8_t lod = record != nullptr ? record->lodClass : 0;
    if (lod != LastLodClass) {
        LastLodClass = lod;
        SetTextureStageStateCached(stage, TssMipMapLodBias, FloatBits(LodBias[lod & 3]));
    }
}

void UnbindTexture(TextureRecord *record)
{
    for (int stage = 0; stage < DeviceStageCount; ++stage) {
        // The test for 0 keeps a record without a texture from matching the stages that are empty.
        const bool holds = record == nullptr || (record->texture != 0 && StageCache[stage] == record->texture);
        if (holds) {
            if (Device() != nullptr) {
                Device()->SetTexture(stage, 0);
            }
            StageCache[stage] = 0;
        }
    }
}

void ResetStageTextureCache(uint8_t lastLodClass)
{
    for (uint32_t &bound : StageCache) {
        bound = 0;
    }
    LastLodClass = lastLodClass;
}

void ForgetLastLodClass()
{
    LastLodClass = 255;
}

uint16_t NextResourceId()
{
    // Runs 1, 2, ... 65534 and then 1 again, so neither 0 nor 65535 comes out.
    StampCounter = StampCounter >= 65534 ? 1 : static_cast<uint16_t>(StampCounter + 1);
    return StampCounter;
}

// --- Device life ----------------------------------------------------------------------------

void CreateBlockSurfaces()
{
    for (int i = 0; i < 2; ++i) {
        // A surface that is still held is kept, so repeated calls make only what is missing.
        if (BlockSurf[i] != 0) {
            continue;
        }
        if (Device() == nullptr ||
            Device()->CreateLockableTarget(2, 2, RenderFormatR5G6B5, &BlockSurf[i]) != DeviceOk) {
            BlockSurf[i] = 0;
            RenderLog("Could not create BlockSurf[%d]", i);
        }
    }
}

void ReleaseBlockSurfaces()
{
    for (uint32_t &surface : BlockSurf) {
        if (surface != 0 && Device() != nullptr) {
            Device()->ReleaseSurface(surface);
        }
        surface = 0;
    }
}

void CreateDefaultTextures()
{
    // The placeholder has no device texture, so binding it binds none. It stays out of the map and
    // is freed separately.
    if (PlaceholderTexture == nullptr) {
        PlaceholderTexture = new TextureRecord;
        PlaceholderTexture->format = RenderFormatR5G6B5;
        PlaceholderTexture->lodClass = 1;
        PlaceholderTexture->levels = DefaultTextureLevels;
    }
    CreateBlockSurfaces();
}

void ReleaseAllTextures(int recreate)
{
    // The shadow code's slots point into the map: they go first.
    ReleaseShadowTextures();
    StampCounter = 0;
    UnbindTexture(nullptr);
    while (!TextureMap.empty()) {
        // The destructor erases the map entry, which is what moves this loop on to the next
        // record.
        delete TextureMap.begin()->second;
    }
    delete PlaceholderTexture;
    PlaceholderTexture = nullptr;
    if (recreate) {
        PlaceholderTexture = new TextureRecord;
        PlaceholderTexture->format = RenderFormatR5G6B5;
        PlaceholderTexture->lodClass = 1;
    }
    ReleaseBlockSurfaces();
}

void ReleaseRenderTargetTextures()
{
    UnbindTexture(nullptr);
    ReleaseShadowTextures();
    for (auto &entry : TextureMap) {
        TextureRecord *record = entry.second;
        // Only records that held a texture are marked for recreation; managed ones are left to
        // Direct3D, which restores them itself.
        if (record->pool != PoolManaged && record->texture != 0) {
            ReleaseTextureInterface(record);
            record->flags |= TextureFlagRecreate;
        }
    }
    ReleaseBlockSurfaces();
}

int RestoreRenderTargetTextures()
{
    // The stages were emptied before the Reset, so the cache starts from none; passing the current
    // class back leaves that value as it was.
    ResetStageTextureCache(LastLodClass);
    int result = 0;
    // Records are recreated in place; the walk copies the list first.
    std::vector<TextureRecord *> records;
    for (auto &entry : TextureMap) {
        records.push_back(entry.second);
    }
    for (TextureRecord *record : records) {
        if ((record->flags & TextureFlagRecreate) == 0) {
            continue;
        }
        record->flags &= static_cast<uint8_t>(~TextureFlagRecreate);
        TextureRecord *same = nullptr;
        // CreateTexture finds the record under its own name and refills it, so pointers held
        // elsewhere stay valid.
        if (CreateTexture(record->name, static_cast<int>(record->width), static_cast<int>(record->height),
                          record->format, &same, (record->flags & TextureFlagRenderTarget) != 0, record->lodClass,
                          record->levels, record->useStamp) != 0) {
            // Kept without a texture, to be tried at the next restore.
            record->flags |= TextureFlagRecreate;
            // One failure does not stop the walk: the remaining records are still tried, and -1
            // reports that at least one is without its texture.
            if (result == 0) {
                result = -1;
            }
        }
    }
    CreateBlockSurfaces();
    return result;
}
