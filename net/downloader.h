#pragma once

#include <cstdint>
#include <mutex>

// The HTTP downloader of car skins and program files, one transfer at a time
// on a worker thread.

// Creates the downloader's locks; once at start-up.
void InitDownloader();
// True while a finished skin waits for the main thread; read without a lock.
bool IsDownloadedSkinReady();
// Takes a finished skin over from the download thread; the main loop calls it
// on every pass in which IsDownloadedSkinReady is true.
void PollDownloader();

// --- The skin download queue ---------------------------------------------------
// Shared with the download thread: the screens take its lock only to reshape
// or copy it, never while drawing or touching files. The first entry is the
// transfer under way.

constexpr int SkinQueueLimit = 64;

struct SkinDownloadEntry {
    char code[4];   // the car's three-letter code, or "HEL" for a helmet
    char skin[20];
    uint32_t large; // 1: the large skins (data\skins_y)
};

struct SkinQueueServices {
    void (*lock)();
    void (*unlock)();
    // Removes every entry after the first whose code is "HEL" (helmets 1) or
    // is not (helmets 0); the later entries move up.
    void (*removeKind)(int helmets);
    // Copies at most max entries; returns their number.
    int (*copyEntries)(SkinDownloadEntry *out, int max);
    // 1 while the queue's own conditions let downloads start.
    int (*downloadsAllowed)();
    // 1 when the skin was queued.
    int (*queueSkinDownload)(const char *code, const char *skin, int large);
};
// Until the download service fills it: an empty queue that refuses every
// request.
extern SkinQueueServices SkinQueue;

// --- Skins the connect screen fetches ---------------------------------------------
// Until the download service exists: queueing goes through SkinQueue (which
// refuses), nothing starts and the downloader is never busy.

// 1 when the skin was queued.
int QueueSkinDownload(const char *code, const char *skin, int large);
void StartNextSkinDownload();
bool IsDownloaderBusy();
// "Downloading skin %d of %d" into out.
void FormatDownloadProgress(char *out, int size, int started, int total);
// The downloader's message for the user, taken (under its lock): false when
// none waits.
bool TakeDownloaderMessage(char *out, int size);

// --- What a transfer leaves for the main thread (the message lock) -----------
// The download thread writes these and the main thread reads and clears
// them, both only while holding DownloaderMessageLock. Until the transfers
// exist nothing writes them.

struct DownloaderMessageState {
    // A HEAD query for the user's own skin was answered "not found": 1 the
    // car skin, 2 the helmet skin; 0 none.
    int notFoundAnswer;
    // The result message for the user; empty when none waits.
    char pending[128];
    // The note of a transfer that resumed after its connection broke; empty
    // when none waits.
    char resumeNote[64];
    // The last skin a GET found missing on the skin server: its car code
    // ("HEL" for a helmet) and skin name; an empty code when none.
    char notFoundCode[4];
    char notFoundSkin[16];
};
extern std::mutex DownloaderMessageLock;
extern DownloaderMessageState DownloaderMessages;

// Prints and clears the resume note (under the message lock).
void ShowDownloaderMessage();
