#pragma once

#include <cstdint>

// The skins this program fetches from the skin server, and the downloaded
// skins it holds until a car takes them.
//
// The queue is shared with the download thread (which removes its first
// entry when a transfer ends) and is touched only under its lock. Its first
// entry is the transfer under way or the next to run. The cache belongs to
// the main thread: a skin that arrives while a game session runs waits
// there until a car needs it or the session is left.

constexpr int SkinCacheLimit = 64;

// The session's "use_master" word as the host sent it with the join
// answer (1: the host is listed on the master server); 0 offline and after
// leaving. A host answers with its own setting instead.
extern int HostUsesMaster;
// The word the session's skin requests need: the host's own setting on a
// host, the received word on a guest.
uint32_t SkinDownloadPermission();

// Queues a skin of a car code ("HEL" for helmets) and skin name: 1 when it
// was queued, is already queued or cached, or its texture exists; 0 when
// refused. session: a request of the multiplayer code (needs the session's
// "use_master" word). headOnly: only ask whether the skin exists.
int QueueSkinDownload(const char *code, const char *skin, int session, int highResolution, int headOnly);
// 1 when the download option of the code's kind ("Helmet Skins " for
// "HEL", "Auto Get Skins " for cars) asks for high-resolution skins.
int SkinChoiceIsLarge(const char *code);
// 1 while the queue's own conditions let downloads start: the master's host
// word allows them, this is no dedicated host, there is graphics, and some
// part of the program holds the network.
int SkinDownloadsAllowed();
// Starts the first queued skin when no transfer runs (image size 256 for
// helmets, 512 for cars).
void StartNextSkinDownload();
// The download thread's end of a skin transfer: its entry leaves the queue.
void RemoveFirstQueuedSkin();
// Empties the queue (no part of the program holds the network any more).
void ClearSkinQueue();
// The number of queued skins, the transfer under way included (read under
// the queue lock).
int QueuedSkinTotal();

// 1 when the pair is in the cache.
int IsSkinCached(const char *code, const char *skin);
// Moves the finished transfer's data into the cache: 1, or 24 when the
// cache is full or the transfer holds no data.
int AddDownloadedSkin();
// Makes the texture of a cached skin, marks the cars that wear it and
// removes it from the cache: 1 when a texture was made.
int TakeCachedSkin(const char *code, const char *skin);
// Makes the texture "<code>_<skin>" of downloaded bytes (and saves it
// among the downloaded skins) and marks the cars that wear it: 1 when made,
// else 0 after the save-file error.
int MakeDownloadedSkinTexture(const char *code, const char *skin, const uint8_t *data, uint32_t size,
                              int highResolution);
// Takes every cached skin (the session is left).
void FlushSkinCache();
// The number of cached skins.
int CachedSkinCount();
// Marks the race's cars that wear the pair (a helmet for "HEL") to reload
// their skin.
void RemoveCarsOfSkin(const char *code, const char *skin);

// One step of the remote cars' skin refresh on the session's state (0 idle,
// 1 requested, 2 a car refreshed, 3 the downloader answered): a finished
// download first, else the first remote car marked for a reload; at most
// one car a step.
void RefreshSkinStep(uint32_t *state);

// Empties the queue and frees the cache (tests and the program's end).
void ResetSkinDownloads();
