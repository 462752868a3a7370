#include "net/user_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data_stream.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "race/race_links.h"

UserCache UserNames;

namespace {

// Any version of the file is read: its records never changed.
constexpr int UserCacheAnyVersion = 0xffff;

// Grows the array to hold capacity records; false (the cache unchanged)
// when memory cannot be had.
bool ReserveUserCache(int capacity)
{
    void *grown = std::realloc(UserNames.records, static_cast<size_t>(capacity) * sizeof(CachedUser));
    if (grown == nullptr) {
        return false;
    }
    UserNames.records = static_cast<CachedUser *>(grown);
    UserNames.capacity = capacity;
    return true;
}

void ReportCorruptUserCache()
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s %s", Tx(Text_3g_filecorr), UserCacheFilePath);
    RacePrint(text, RaceMessageWarning);
}

// The first index whose id sorts after id (ids compare as signed numbers).
int UpperBound(int32_t id)
{
    int low = 0;
    int high = UserNames.count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (static_cast<int32_t>(UserNames.records[middle].id) <= id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

void FreeUserCache()
{
    std::free(UserNames.records);
    UserNames = UserCache{};
}

void InitUserCacheEntry(CachedUser &record, uint32_t id, const char *name)
{
    std::memset(&record, 0, sizeof(record));
    record.id = id;
    if (name != nullptr) {
        CopyString(record.name, name, CachedUserNameSize);
    }
}

void LoadUserCache()
{
    FreeUserCache();
    uint32_t count = 0;
    DataStream stream;
    int version = 0;
    bool opened = false;
    if (FileExists(UserCacheFilePath) &&
        stream.OpenRead(nullptr, UserCacheFilePath, UserCacheFileId, &version, UserCacheAnyVersion, 0) == nullptr) {
        opened = true;
        count = stream.ReadU32();
        stream.ReadU32();
        // A count beyond the records the file holds is a damaged file: no
        // allocation is made for it.
        const int64_t remaining = stream.Remaining();
        if (stream.overrun || remaining < 0 || count > static_cast<uint64_t>(remaining) / CachedUserRecordSize) {
            stream.Close();
            ReportCorruptUserCache();
            opened = false;
            count = 0;
        }
    }
    if (!ReserveUserCache(static_cast<int>(count) + UserCacheGrowth)) {
        if (opened) {
            stream.Close();
        }
        return;
    }
    if (opened) {
        for (uint32_t i = 0; i < count; ++i) {
            CachedUser &record = UserNames.records[i];
            record.id = stream.ReadU32();
            stream.ReadU32();
            record.zero = 0;
            stream.ReadBytes(record.name, CachedUserNameSize);
            record.name[CachedUserNameSize - 1] = 0;
        }
        stream.Close();
    }
    UserNames.count = static_cast<int>(count);
    UserNames.savedCount = UserNames.count;
}

bool SaveUserCache()
{
    if (UserNames.count == 0 || UserNames.count == UserNames.savedCount) {
        return false;
    }
    DataStream stream;
    if (stream.OpenWrite(nullptr, UserCacheFilePath, UserCacheFileId, UserCacheFileVersion) != nullptr) {
        return false;
    }
    stream.WriteU32(static_cast<uint32_t>(UserNames.count));
    stream.WriteU32(0);
    for (int i = 0; i < UserNames.count; ++i) {
        const CachedUser &record = UserNames.records[i];
        stream.WriteU32(record.id);
        stream.WriteU32(0);
        stream.WriteBytes(record.name, CachedUserNameSize);
    }
    if (stream.Close() != 0) {
        return false;
    }
    UserNames.savedCount = UserNames.count;
    return true;
}

const CachedUser *FindCachedUser(uint32_t id)
{
    int low = 0;
    int high = UserNames.count - 1;
    const int32_t key = static_cast<int32_t>(id);
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int32_t at = static_cast<int32_t>(UserNames.records[middle].id);
        if (at == key) {
            return &UserNames.records[middle];
        }
        if (at < key) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return nullptr;
}

void StoreCachedUser(uint32_t id, const char *name)
{
    if (UserNames.count >= UserNames.capacity) {
        // Full: what was learnt goes to the file, and the array grows by
        // the same step as after loading. Memory holds every name even
        // when the file could not be written.
        SaveUserCache();
        if (!ReserveUserCache(UserNames.count + UserCacheGrowth)) {
            return;
        }
    }
    const int at = UpperBound(static_cast<int32_t>(id));
    std::memmove(&UserNames.records[at + 1], &UserNames.records[at],
                 static_cast<size_t>(UserNames.count - at) * sizeof(CachedUser));
    InitUserCacheEntry(UserNames.records[at], id, name);
    ++UserNames.count;
}
