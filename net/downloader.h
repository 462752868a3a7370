#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/settings.h"
#include "platform/net_socket.h"

// The HTTP downloader of car skins and program files, one transfer at a time
// on a worker thread.
//
// The transfer and its thread (downloader.cpp) build on core/ and the
// platform socket service alone, so that they can be compiled by themselves
// (the thread sanitizer's program, docs/fuzzing.md). What they ask
// of the layers above comes through DownloaderLinks, which InitDownloader
// fills (downloader_links.cpp).

// What a transfer asks of the rest of the program. InitDownloader registers
// the entries at start-up; tests install fakes. An empty entry answers as a
// program that holds the network, has no game session and no network debug
// display, and does nothing.
struct DownloaderLinkServices {
    // Some part of the program holds the network (a Winsock user slot).
    int (*networkHeld)();
    // A game session exists: the header buffer shrinks to 768 bytes and the
    // body is read in 768-byte steps.
    int (*sessionExists)();
    // The network debug display is on: a resumed transfer leaves its note.
    int (*networkDebug)();
    // A skin transfer has ended: its queue entry leaves the queue (on the
    // download thread, or on the main thread for a transfer refused at its
    // start).
    void (*skinTransferEnded)();
    // A skin transfer could not start because nothing holds the network: the
    // queue is emptied.
    void (*networkReleased)();
};
extern DownloaderLinkServices DownloaderLinks;

// Registers DownloaderLinks and publishes the game clock; once at start-up.
void InitDownloader();
// True while a finished skin waits for the main thread; read without a lock.
bool IsDownloadedSkinReady();
// Takes a finished skin over from the download thread (skin_queue.cpp): its
// texture at once, or into the skin cache while a game session runs. The
// main loop calls it on every pass in which IsDownloadedSkinReady is true.
void PollDownloader();
// The hand-over lock: skinReady and the finished transfer's data while the
// thread waits for the main thread.
extern std::mutex DownloaderHandOverLock;
// The hand-over's core (main thread): under the hand-over lock, when a
// finished skin waits, take is called with the transfer's data still in
// Downloader (it may take the data pointer, leaving null); its answer becomes
// the transfer's result and the waiting thread is released. False when no
// skin waited.
bool HandOverDownloadedSkin(int (*take)());
// Sets the transfer's result unless it has one.
void SetDownloadResult(int code);

// --- Transfers ---------------------------------------------------------------------
// One transfer at a time on a worker thread. A transfer ends with a result
// code (the DownloadResult values); ReportTransfer turns it into the pending
// message.

constexpr int DownloadKindSkin = 0;
constexpr int DownloadKindFile = 1;

enum DownloadResult : int {
    DownloadRunning = 0,
    DownloadDone = 1,
    DownloadCancelled = 2,
    DownloadNoAddress = 3,
    DownloadNoSocket = 4,
    DownloadNoConnect = 5,
    DownloadEventSelect = 6,
    DownloadRequestFailed = 7,
    DownloadInvalidSocket = 8,
    DownloadSocketError = 9,
    DownloadClosed = 10,
    DownloadReceiveBody = 11,
    DownloadReceiveHeader = 12,
    DownloadNotFound = 13,
    DownloadRedirect = 14,
    DownloadUnknownStatus = 15,
    DownloadUnknownProtocol = 16,
    DownloadNoSize = 17,
    DownloadWrongSize = 18,
    DownloadTooBig = 19,
    DownloadTooMuchData = 20,
    DownloadTimeOut = 22,
    DownloadCorrupted = 23,
    DownloadNotSaved = 24,
    DownloadHeaderTooLong = 25,
    DownloadSubsystemFailed = 26,
    DownloadConnReset = 27,
    DownloadConnAborted = 28,
    DownloadWrongPassword = 29,
    DownloadNoHighResolution = 30,
    DownloadUnknownUser = 31,
    DownloadInvalidRequest = 32,
    DownloadNoDatabase = 33,
    DownloadNoThread = 34,
    DownloadProgramError = 36,
};

constexpr int DownloadHeaderSize = 1024;
constexpr int DownloadSessionHeaderSize = 768;  // while a game session exists
constexpr int DownloadBodyStep = 65536;         // bytes per step without a session
constexpr int DownloadLineLimit = 128;
constexpr uint32_t DownloadSkinLimit = 1048576;
constexpr uint32_t DownloadFileLimit = 268435456;
constexpr uint32_t DownloadSilenceLimitMs = 16000;
constexpr int DownloadServerSize = 40;  // 39 characters
constexpr int DownloadPathSize = 80;    // 79 characters
constexpr int DownloadFileNameSize = 260;

// The skin server and the default update server: names under the reserved
// ".invalid" domain, never looked up, unless KZV_SKIN_SERVER or
// KZV_UPDATE_SERVER ("address:port") names another. A server text may end
// in ":port"; port 80 otherwise.
constexpr const char *SkinServerName = "skins.kzv.invalid";
constexpr const char *UpdateServerName = "update.kzv.invalid";
const char *SkinServer();
const char *UpdateServer();

// The transfer. The download thread writes it; the main thread reads busy,
// result, received, length and skinReady without a lock (atomics) and the
// rest only while no transfer runs, or in PollDownloader while the thread
// waits for it.
struct DownloaderState {
    std::atomic<int> busy{0};
    int kind = 0;
    std::atomic<int> result{0};
    char code[4] = {};
    char skin[16] = {};
    int imageSize = 0;
    int headOnly = 0;
    int highResolution = 0;
    // The account of a high-resolution request, copied from the settings
    // when the transfer starts: the thread never reads the settings.
    char userName[UserNameSize] = {};
    char password[UserNameSize] = {};
    char server[DownloadServerSize] = {};
    char path[DownloadPathSize] = {};
    char fileName[DownloadFileNameSize] = {};
    uint32_t expectedSize = 0;  // 0: not checked
    uint32_t expectedCheck = 0;
    int resumeOffset = 0;
    std::atomic<int> received{0};
    std::atomic<int> length{0};
    char header[DownloadHeaderSize] = {};
    int headerLimit = DownloadHeaderSize;
    int headerFill = 0;
    uint8_t *data = nullptr;
    int headerDone = 0;
    // DownloaderLinks.networkDebug at the start: a resume leaves its note.
    int debugNotes = 0;
    uint32_t lastData = 0;
    const char *note = nullptr;
    std::atomic<int> skinReady{0};
    // Set when a connection could not be made (results 3 to 6); only the
    // replay skins window clears it.
    std::atomic<int> connectFailed{0};
    NetSocket socket = NoNetSocket;
};
extern DownloaderState Downloader;

// The game clock as the download thread sees it: the main loop publishes
// GameClock here on every pass; the time-out counts in it, so a standing
// clock never times a transfer out.
extern std::atomic<uint32_t> DownloaderClock;
void PublishDownloaderClock(uint32_t now);

// Starts a skin transfer when none runs (image size 256 or 512).
void StartTransfer(const char *code, const char *skin, int imageSize, int highResolution, int headOnly);
// Starts a file transfer of "server[:port]/path" into fileName: null when it
// started, else the reason.
const char *StartFileDownload(const char *address, const char *fileName, uint32_t expectedSize,
                              uint32_t expectedCheck);
// A running transfer whose length is known and that has no result yet gets
// result 2.
void CancelTransfer();
// Ends the transfer under way, a thread waiting for the hand-over included,
// and waits for its thread (program exit and tests).
void StopDownloader();

// Upper-cases text in the Latin-1 code page and escapes every byte outside
// the unreserved URL characters as "%XX". False when out is too small.
bool UrlEncodeUpper(char *out, int size, const char *text);
// The request of the transfer in Downloader (with the range line while
// resuming): its length, or -1 when it does not fit.
int BuildDownloadRequest(char *out, int size);
// One receive step on the transfer's socket: what the socket service says
// about it (readable, closed with an error, or failed).
void ReceiveHttp();
// The reading of received bytes, apart from the socket: header bytes go to
// the header buffer, body bytes into the data buffer. Used by ReceiveHttp
// and by the fuzz target.
void DownloadHeaderBytes(const uint8_t *bytes, int n);
// The break of the connection: the code it ends with (10, 26, 27 or 28)
// unless the transfer resumes.
void DownloadConnectionBroken(int code, const char *note);
// Ends a transfer: its result message, the skin queue's first entry.
void ReportTransfer();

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
// The skin queue (skin_queue.cpp); tests put fakes in.
extern SkinQueueServices SkinQueue;

// --- What the connect screen and the session show of the transfer ---------------
// IsDownloaderBusy is true while a transfer runs.

bool IsDownloaderBusy();
// "Downloading Skin : <code>_<skin> ^8(started/total)" of the transfer into out.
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
