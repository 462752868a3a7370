/*
 * Carries a skin from a request to the cars that wear it. QueueSkinDownload filters requests and
 * appends them; StartNextSkinDownload starts the head entry but leaves it queued until
 * RemoveFirstQueuedSkin drops it. PollDownloader then turns the finished bytes into a texture, or
 * parks them in the cache while a game session exists, for TakeCachedSkin or FlushSkinCache to use
 * later. Each texture made marks its cars through RemoveCarsOfSkin, and RefreshSkinStep reloads
 * the remote ones gradually. The queue has a mutex; the cache has none, so its functions must stay
 * on one thread.
 */
#include "net/skin_queue.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/colour.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "core/text_utils.h"
#include "core/translation_table.h"
#include "net/downloader.h"
#include "net/net_session.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "render/car_skins.h"
#include "render/material_textures.h"
#include "render/texture_files.h"
#include "render/texture_manager.h"
#include "ui/message_lines.h"
#include "vehicle/car_object.h"

int HostUsesMaster = 0;

namespace {

// The queue lock: the queue's entries, shared with the download thread.
std::mutex QueueLock;

// Plain data, so entries can be shifted with memmove and copied out under the lock. The code field
// holds three characters and the terminator, the skin field fifteen and the terminator.
struct QueuedSkin {
    uint8_t highResolution;
    uint8_t headOnly;
    char code[4];
    char skin[16];
};
QueuedSkin QueuedSkins[SkinQueueLimit];
int QueuedSkinCount = 0;

// The cache; main thread only. Each entry owns its bytes.
struct CachedSkin {
    uint8_t highResolution;
    char code[4];
    char skin[16];
    uint32_t size;
    uint8_t *data;
};
CachedSkin CachedSkins[SkinCacheLimit];
int CachedSkinTotal = 0;

bool IsHelmetCode(const char *code)
{
    return EqualsNoCase(code, "HEL");
}

// Resolution is no part of the match, so a cached low-resolution copy also answers for a
// high-resolution request.
int FindCached(const char *code, const char *skin)
{
    for (int i = 0; i < CachedSkinTotal; ++i) {
        if (EqualsNoCase(CachedSkins[i].code, code) && EqualsNoCase(CachedSkins[i].skin, skin)) {
            return i;
        }
    }
    return -1;
}

// The caller must hold QueueLock and pass an index below QueuedSkinCount. The count drops first,
// so it gives the entries behind the gap: removing index 1 of 5 leaves 4 and shifts 4 - 1 = 3
// entries.
void RemoveQueued(int index)
{
    --QueuedSkinCount;
    std::memmove(QueuedSkins + index, QueuedSkins + index + 1,
                 sizeof(QueuedSkin) * static_cast<size_t>(QueuedSkinCount - index));
}

// The Misc options page's view of the queue, under its lock.
void LockQueue()
{
    QueueLock.lock();
}

void UnlockQueue()
{
    QueueLock.unlock();
}

// Takes no lock itself: the caller brackets it with LockQueue and UnlockQueue.
void RemoveQueuedKind(int helmets)
{
    // Entry 0 is spared because it may be the running transfer, whose end removes the first entry
    // whatever it is. Going downwards, a removal shifts only entries that were already checked.
    for (int i = QueuedSkinCount - 1; i >= 1; --i) {
        if (IsHelmetCode(QueuedSkins[i].code) == (helmets != 0)) {
            RemoveQueued(i);
        }
    }
}

// Needs the lock held by the caller and room for max entries in out. The texts are copied, so the
// list stays usable after the lock is released.
int CopyQueuedEntries(SkinDownloadEntry *out, int max)
{
    const int n = QueuedSkinCount < max ? QueuedSkinCount : max;
    for (int i = 0; i < n; ++i) {
        CopyString(out[i].code, QueuedSkins[i].code, sizeof(out[i].code));
        CopyString(out[i].skin, QueuedSkins[i].skin, sizeof(out[i].skin));
        out[i].large = QueuedSkins[i].highResolution;
    }
    return n;
}

// Must be called with the queue lock released, since QueueSkinDownload locks the same
// non-recursive mutex. Passing session 0 skips the permission word.
int QueueFromOptions(const char *code, const char *skin, int large)
{
    return QueueSkinDownload(code, skin, 0, large, 0);
}

}  // namespace

SkinQueueServices SkinQueue = {LockQueue,         UnlockQueue,          RemoveQueuedKind,
                               CopyQueuedEntries, SkinDownloadsAllowed, QueueFromOptions};

uint32_t SkinDownloadPermission()
{
    if (IsHost != 0) {
        return ConnToMaster != 0 ? 1u : 0u;
    }
    return HostUsesMaster != 0 ? 1u : 0u;
}

// The option values have three uses here: 0 refuses the kind in QueueSkinDownload, 2 asks for
// large skins, and other values fetch the normal size.
int SkinChoiceIsLarge(const char *code)
{
    return (IsHelmetCode(code) ? HelmetSkins : AutoGetSkins) == 2 ? 1 : 0;
}

int SkinDownloadsAllowed()
{
    if ((MasterHostWord & 1u) != 0 || DedicatedMode != DedicatedNone || GraphicsEnabled == 0 || !AnyWinsockUser()) {
        return 0;
    }
    return 1;
}

int QueueSkinDownload(const char *code, const char *skin, int session, int highResolution, int headOnly)
{
    // The code and name become a file name and a request line: a name the
    // skin-name check refuses is never fetched.
    if (code == nullptr || skin == nullptr || !IsSafeSkinCode(code) || !IsSafeSkinFileName(skin)) {
        return 0;
    }
    // Only requests of the multiplayer code depend on the master word; others pass with session 0.
    if (session != 0 && SkinDownloadPermission() == 0) {
        return 0;
    }
    // Each kind has its own switch: with HelmetSkins 0 and AutoGetSkins 2, a "HEL" request is
    // refused while a car skin passes. An existence check fetches no skin, so the switches do not
    // apply to it.
    if (headOnly == 0 && (IsHelmetCode(code) ? HelmetSkins : AutoGetSkins) == 0) {
        return 0;
    }
    if (SkinDownloadsAllowed() == 0) {
        return 0;
    }
    char name[SkinNameLength];
    std::snprintf(name, sizeof(name), "%s_%s", code, skin);
    int queued = 0;
    {
        // The lock is held only for the read, so the warning below is printed without blocking the
        // download thread.
        const std::lock_guard<std::mutex> lock(QueueLock);
        queued = QueuedSkinCount;
    }
    // The running transfer counts beside the queue it still heads, so the
    // queue always keeps room for the entry being added.
    const int busy = Downloader.busy.load(std::memory_order_acquire) != 0 ? 1 : 0;
    // Cached skins use up room too: a running transfer, 3 queued entries including it and 2 cached
    // skins count as 1 + 2 + 3 = 6.
    if (busy + CachedSkinTotal + queued >= SkinQueueLimit) {
        char line[MessageTextSize];
        std::snprintf(line, sizeof(line), "%s %s", "Can't download skin - queue is full :", name);
        PrintWarning(line);
        return 0;
    }
    // A texture that exists here says nothing about what the server has, so an existence check
    // goes on.
    if (headOnly == 0 && FindTexture(name) != nullptr) {
        return 1;
    }
    if (FindCached(code, skin) >= 0) {
        return 1;
    }
    const std::lock_guard<std::mutex> lock(QueueLock);
    // The search and the append share one lock, so the pair cannot be queued twice. A repeated
    // request leaves the first entry's resolution and headOnly as they were.
    for (int i = 0; i < QueuedSkinCount; ++i) {
        if (EqualsNoCase(QueuedSkins[i].code, code) && EqualsNoCase(QueuedSkins[i].skin, skin)) {
            return 1;
        }
    }
    if (QueuedSkinCount >= SkinQueueLimit) {
        return 0;
    }
    QueuedSkin &entry = QueuedSkins[QueuedSkinCount++];
    entry.highResolution = highResolution != 0 ? 1 : 0;
    entry.headOnly = headOnly != 0 ? 1 : 0;
    CopyString(entry.code, code, sizeof(entry.code));
    CopyString(entry.skin, skin, sizeof(entry.skin));
    return 1;
}

void StartNextSkinDownload()
{
    if (Downloader.busy.load(std::memory_order_acquire) != 0) {
        return;
    }
    QueuedSkin first;
    {
        const std::lock_guard<std::mutex> lock(QueueLock);
        if (QueuedSkinCount == 0) {
            return;
        }
        // A copy is taken because the entry may be shifted away as soon as the lock is released.
        first = QueuedSkins[0];
    }
    // Started outside the lock: a transfer that fails at once reports on
    // this thread, and its report removes this entry under the lock.
    StartTransfer(first.code, first.skin, IsHelmetCode(first.code) ? 256 : 512, first.highResolution,
                  first.headOnly);
}

void RemoveFirstQueuedSkin()
{
    const std::lock_guard<std::mutex> lock(QueueLock);
    // ClearSkinQueue may have emptied the queue before the transfer ended.
    if (QueuedSkinCount > 0) {
        RemoveQueued(0);
    }
}

void ClearSkinQueue()
{
    const std::lock_guard<std::mutex> lock(QueueLock);
    QueuedSkinCount = 0;
}

int QueuedSkinTotal()
{
    const std::lock_guard<std::mutex> lock(QueueLock);
    return QueuedSkinCount;
}

int IsSkinCached(const char *code, const char *skin)
{
    return FindCached(code, skin) >= 0 ? 1 : 0;
}

int CachedSkinCount()
{
    return CachedSkinTotal;
}

int AddDownloadedSkin()
{
    const int length = Downloader.length.load(std::memory_order_acquire);
    // On refusal Downloader.data is left in place, so the bytes still belong to the downloader.
    if (CachedSkinTotal >= SkinCacheLimit || length <= 0 || Downloader.data == nullptr) {
        return DownloadNotSaved;
    }
    CachedSkin &entry = CachedSkins[CachedSkinTotal++];
    entry.highResolution = Downloader.highResolution != 0 ? 1 : 0;
    CopyString(entry.code, Downloader.code, sizeof(entry.code));
    CopyString(entry.skin, Downloader.skin, sizeof(entry.skin));
    entry.size = static_cast<uint32_t>(length);
    // The entry owns the bytes now: the thread finds no data to free.
    entry.data = Downloader.data;
    Downloader.data = nullptr;
    return DownloadDone;
}

// The bytes are only borrowed; the caller still owns them afterwards.
int MakeDownloadedSkinTexture(const char *code, const char *skin, const uint8_t *data, uint32_t size,
                              int highResolution)
{
    char name[SkinNameLength];
    std::snprintf(name, sizeof(name), "%s_%s", code, skin);
    // LoadSkinTexture gets the bytes through these globals, so they are set just before the call
    // and cleared right after it, on failure too. Otherwise a later load could find a pointer to
    // freed memory.
    PendingEncodedBytes = data;
    PendingEncodedSize = static_cast<int>(size);
    const int failed = LoadSkinTexture(name, highResolution != 0 ? 3 : 2);
    PendingEncodedBytes = nullptr;
    PendingEncodedSize = 0;
    if (failed != 0) {
        PrintSaveFileError(name);
        return 0;
    }
    RemoveCarsOfSkin(code, skin);
    return 1;
}

int TakeCachedSkin(const char *code, const char *skin)
{
    const int i = FindCached(code, skin);
    if (i < 0) {
        return 0;
    }
    // The entry leaves the array before its texture is made, and its bytes are freed even when
    // that fails: a bad skin is dropped, not retried.
    CachedSkin entry = CachedSkins[i];
    --CachedSkinTotal;
    std::memmove(CachedSkins + i, CachedSkins + i + 1, sizeof(CachedSkin) * static_cast<size_t>(CachedSkinTotal - i));
    int made = 0;
    if (entry.data != nullptr) {
        made = MakeDownloadedSkinTexture(entry.code, entry.skin, entry.data, entry.size, entry.highResolution);
    }
    delete[] entry.data;
    return made;
}

void FlushSkinCache()
{
    // Each pass removes entry 0 whether or not its texture could be made, so the loop ends.
    while (CachedSkinTotal > 0) {
        char code[4];
        char skin[16];
        CopyString(code, CachedSkins[0].code, sizeof(code));
        CopyString(skin, CachedSkins[0].skin, sizeof(skin));
        TakeCachedSkin(code, skin);
    }
}

namespace {

// The finished skin, while its thread waits: its texture at once, or into
// the cache while a race runs. Its answer is the transfer's result.
int TakeFinishedSkin()
{
    if (GameState == 1 || ShowFps == 0) {
        char text[96];
        std::snprintf(text, sizeof(text), Tx(Text_3g_dled_x_x), Downloader.code, Downloader.skin);
        PrintMessage(text, &MessageColours[ColourLightGrey]);
    }
    if (GameSessionPtr == nullptr) {
        // The texture is made straight from the downloader's buffer, which keeps its owner; only
        // the cache path below takes it over.
        const int length = Downloader.length.load(std::memory_order_acquire);
        return MakeDownloadedSkinTexture(Downloader.code, Downloader.skin, Downloader.data,
                                         static_cast<uint32_t>(length), Downloader.highResolution) != 0
                   ? DownloadDone
                   : DownloadNotSaved;
    }
    // A race runs: the skin waits until its car takes it.
    return AddDownloadedSkin();
}

}  // namespace

void PollDownloader()
{
    HandOverDownloadedSkin(TakeFinishedSkin);
}

// Removes no car: it only sets reload flags, which RefreshSkinStep later acts on for remote cars.
void RemoveCarsOfSkin(const char *code, const char *skin)
{
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    const bool helmet = IsHelmetCode(code);
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        CarObject *car = race->slots[i].car;
        if (car == nullptr || !car->WearsSkin(code, skin, helmet ? 1 : 0)) {
            continue;
        }
        (helmet ? car->helmetReloadWanted : car->skinReloadWanted) = 1;
    }
}

// Never sets the state back to 0; that is left to the caller.
void RefreshSkinStep(uint32_t *state)
{
    if (IsDownloadedSkinReady()) {
        // A finished download is taken in two steps: from state 0 the first call only moves to 1,
        // and the next call moves to 3 and takes the skin. From any other state it is taken at
        // once.
        if (*state == 0) {
            *state = 1;
        } else {
            *state = 3;
            PollDownloader();
        }
        return;
    }
    RaceObject *race = RaceObjectPtr;
    if (race == nullptr) {
        return;
    }
    for (int i = 0; i < race->slotCount && i < MaxRaceSlots; ++i) {
        CarObject *car = race->slots[i].car;
        if (car == nullptr || car->isRemote == 0) {
            continue;
        }
        // The flag is cleared before the reload, and the return limits the work to one reload a
        // call. A car with both flags set gets its skin in one step and its helmet in a later one.
        if (car->skinReloadWanted != 0) {
            car->skinReloadWanted = 0;
            car->ReleaseSkins();
            car->ReapplySetup();
            *state = 2;
            return;
        }
        if (car->helmetReloadWanted != 0) {
            car->helmetReloadWanted = 0;
            car->RefreshHelmetSkin();
            *state = 2;
            return;
        }
    }
}

// Unlike FlushSkinCache, this frees the cached bytes without making textures.
void ResetSkinDownloads()
{
    ClearSkinQueue();
    for (int i = 0; i < CachedSkinTotal; ++i) {
        delete[] CachedSkins[i].data;
    }
    CachedSkinTotal = 0;
}
