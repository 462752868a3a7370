#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The update's files in the program folder, shared by the program and its
// restarter (docs/update_restarter.md):
// - every program holds the presence lock on kzv.lock while it runs
//   (platform/presence_lock.h);
// - downloaded files wait in the staging folder update/ under their listed
//   names;
// - the restarter kzv_restart, beside the program's executable, is started
//   in the program folder with the one argument "kzv_restart.bin", waits
//   until no program holds the lock, moves the files that file lists from
//   update/ over their targets, starts the program again and logs every
//   step in kzv_restart.log.

constexpr const char *PresenceLockName = "kzv.lock";
constexpr const char *UpdateStagingFolder = "update";
constexpr const char *RestarterProgramName = "kzv_restart";
// The restarter's argument and the name of its data file.
constexpr const char *RestartFileName = "kzv_restart.bin";
constexpr const char *RestartLogName = "kzv_restart.log";
// The program the restarter starts, beside its own executable.
constexpr const char *RestartedProgramName = "kzv";
// How long the restarter waits for the programs of its folder to end.
constexpr int RestarterWaitMs = 30000;
constexpr int RestarterPollMs = 100;

constexpr int RestartEntryNameSize = 40;

// One entry of kzv_restart.bin: u32 entry count, then the 48-byte entries,
// little-endian, no header.
struct RestartEntry {
    char fileName[RestartEntryNameSize];
    uint8_t restarterField[8];  // carried, never read
};
static_assert(sizeof(RestartEntry) == 48, "a restart entry is 48 bytes");

// A file name received from outside that may name only a file inside the
// program folder: ended within its size bytes, not empty, no control bytes,
// no ":" (a drive), no leading "/" or "\", no "..", no empty folder name
// (two separators in a row, or one at the end). "/" and "\" both separate
// folders.
bool IsPlainRelativeName(const char *name, int size);

// Reads kzv_restart.bin's image: the count must account for every byte, and
// every name must pass IsPlainRelativeName and be listed once (letter case
// and the separator's kind aside). Returns null with the entries, or the
// reason it was refused (entries then empty).
const char *ReadRestartEntries(const uint8_t *bytes, size_t size, std::vector<RestartEntry> *entries);
// The same for the file (at most 1 MB).
const char *LoadRestartFile(const char *path, std::vector<RestartEntry> *entries);

// The staged file of a listed name: "update/<name>". False when it does not
// fit.
bool StagedUpdatePath(const char *name, char *out, size_t size);

// Checks every entry before anything moves: its staged file update/<name> is
// a regular file (not a link or a folder), the target is a regular file or
// missing, and the target's folder exists. Each check and refusal is
// logged.
bool CheckStagedUpdates(const std::vector<RestartEntry> &entries);
// Moves each staged file over its target (a rename within the folder, so a
// target is replaced in one step): a replaced file's mode goes to the new
// file, a new file gets 0644. Stops at the first move that fails (logged);
// the files moved before stay moved.
bool MoveStagedUpdates(const std::vector<RestartEntry> &entries);
