#pragma once

#include <cstdint>

// The names of master-server users the program has learnt, by master user
// id, so that the meeting room and the host details show names without
// asking the master again. In memory a heap array of 32-byte records sorted
// by id (as a signed number), on disk data\misc\usr.bin: the data-file
// header ("KZVUSR", written as version 0, any version read), u32 count,
// u32 0, then the records as in memory.

constexpr int CachedUserNameSize = 24;
constexpr int CachedUserRecordSize = 32;
// Room for this many new names is kept beyond the loaded ones.
constexpr int UserCacheGrowth = 64;
constexpr const char *UserCacheFilePath = "data\\misc\\usr.bin";
constexpr const char *UserCacheFileId = "KZVUSR";
constexpr int UserCacheFileVersion = 0;

struct CachedUser {
    uint32_t id;
    uint32_t zero;                    // always 0
    char name[CachedUserNameSize];    // zero-terminated, zero-padded
};
static_assert(sizeof(CachedUser) == CachedUserRecordSize);

struct UserCache {
    CachedUser *records = nullptr;
    int count = 0;
    int capacity = 0;
    // The count the file held when it was last read or written: a save is
    // due only after names were added since.
    int savedCount = 0;
};
extern UserCache UserNames;

// Replaces the cache with the file's. A missing file or one of another id
// gives an empty cache of capacity 64; a count the file cannot hold prints
// "File is corrupted :" with the path and gives the same. Each name is ended
// within its field.
void LoadUserCache();
// Writes the file when it holds records and names were added since it was
// last read or written: true when written.
bool SaveUserCache();
// Frees the array; count and capacity 0.
void FreeUserCache();
// The record of id (binary search), or null.
const CachedUser *FindCachedUser(uint32_t id);
// Inserts a record after every record whose id is not greater; the caller
// checks first that the id is new. When the count reaches the capacity the
// file is saved and the capacity grows by 64 (a failed save keeps every
// name in memory).
void StoreCachedUser(uint32_t id, const char *name);
// Clears the record and fills id and name (cut to 23 characters).
void InitUserCacheEntry(CachedUser &record, uint32_t id, const char *name);
