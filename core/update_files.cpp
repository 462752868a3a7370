/*
 * Reads the list of files to put in place, then checks them and moves them out of the staging
 * folder. LoadRestartFile hands a file's bytes to ReadRestartEntries, which fills the list only
 * when the whole image is good. CheckStagedUpdates has to pass before MoveStagedUpdates runs,
 * since moving does not repeat its checks and a move is not undone. Names are relative, so the
 * current folder must be the program folder.
 */
#include "core/update_files.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/data_stream.h"
#include "core/debug_log.h"
#include "platform/file_system.h"

namespace {

constexpr long RestartFileLimit = 1 << 20;
constexpr int NewFileMode = 0644;
constexpr size_t PathSize = 4096;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Letter case and the separator's kind aside, as the file layer finds
// names.
bool SameName(const char *a, const char *b)
{
    // Both separators become "/" before comparing, so "data\A.txt" equals "data/a.txt".
    for (;; ++a, ++b) {
        const char x = IsSeparator(*a) ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*a)));
        const char y = IsSeparator(*b) ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(*b)));
        if (x != y) {
            return false;
        }
        // x equals y here, so a zero means both names ended together.
        if (x == 0) {
            return true;
        }
    }
}

// The folder part of a relative name ("." for a name without one).
void FolderOf(const char *name, char *out, size_t size)
{
    // Cuts at the last separator: "data/pic/a.dds" gives "data/pic", and "kzv" gives ".".
    std::snprintf(out, size, "%s", name);
    char *cut = nullptr;
    for (char *c = out; *c != 0; ++c) {
        if (*c == '/' || *c == '\\') {
            cut = c;
        }
    }
    if (cut) {
        *cut = 0;
    } else {
        std::snprintf(out, size, ".");
    }
}

}  // namespace

bool IsPlainRelativeName(const char *name, int size)
{
    // The terminator must be found first, because the tests below read up to it; a 40-byte field
    // holds at most 39 characters.
    if (name == nullptr || size <= 0 || std::memchr(name, 0, static_cast<size_t>(size)) == nullptr) {
        return false;
    }
    // The ".." test matches anywhere, so "a..b" is refused too.
    if (name[0] == 0 || IsSeparator(name[0]) || std::strstr(name, "..") != nullptr) {
        return false;
    }
    for (const char *c = name; *c != 0; ++c) {
        // Without the cast, bytes from 128 up could count as negative and be refused as control
        // bytes.
        if (static_cast<unsigned char>(*c) < 32 || *c == ':') {
            return false;
        }
        if (IsSeparator(*c) && (IsSeparator(c[1]) || c[1] == 0)) {
            return false;
        }
    }
    return true;
}

const char *ReadRestartEntries(const uint8_t *bytes, size_t size, std::vector<RestartEntry> *entries)
{
    entries->clear();
    DataStream stream;
    stream.OpenMemoryRaw(bytes, size);
    const uint32_t count = stream.ReadU32();
    if (stream.overrun) {
        return "the file is shorter than its entry count";
    }
    // The 64-bit product cannot wrap: a count of 0x10000000 times 48 would be 0 in 32 bits.
    // Checking before the vector is made also bounds its size by the bytes present. Two entries
    // need 4 + 96 = 100 bytes; a count of 0 needs exactly 4.
    if (static_cast<uint64_t>(stream.Remaining()) != static_cast<uint64_t>(count) * sizeof(RestartEntry)) {
        return "the entry count does not match the file's size";
    }
    // Filled apart from the caller's list, so a refusal halfway leaves that list empty.
    std::vector<RestartEntry> read(count);
    for (RestartEntry &entry : read) {
        stream.ReadBytes(entry.fileName, sizeof(entry.fileName));
        stream.ReadBytes(entry.restarterField, sizeof(entry.restarterField));
        if (!IsPlainRelativeName(entry.fileName, sizeof(entry.fileName))) {
            return "an entry names no plain file inside the program folder";
        }
        for (const RestartEntry *earlier = read.data(); earlier != &entry; ++earlier) {
            if (SameName(earlier->fileName, entry.fileName)) {
                return "a file is listed twice";
            }
        }
    }
    if (stream.overrun) {
        return "the file is shorter than its entry count";
    }
    *entries = std::move(read);
    return nullptr;
}

const char *LoadRestartFile(const char *path, std::vector<RestartEntry> *entries)
{
    // Cleared here as well, for the failures that return before ReadRestartEntries is reached.
    entries->clear();
    FILE *file = PlatformOpenFile(path, "rb");
    if (file == nullptr) {
        return "the file could not be opened";
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t got = 0;
    bool tooLong = false;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Tested before appending, so the buffer never passes 1048576 bytes; a file of exactly
        // that size is accepted.
        if (bytes.size() + got > static_cast<size_t>(RestartFileLimit)) {
            tooLong = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread gives 0 both at the end and on an error; only ferror tells them apart, and it must be
    // asked before fclose.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return "the file could not be read";
    }
    if (tooLong) {
        return "the file is too long";
    }
    return ReadRestartEntries(bytes.data(), bytes.size(), entries);
}

bool StagedUpdatePath(const char *name, char *out, size_t size)
{
    const int length = std::snprintf(out, size, "%s/%s", UpdateStagingFolder, name);
    // snprintf returns the full length wanted, without the terminator, so a length equal to size
    // was already cut short.
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool CheckStagedUpdates(const std::vector<RestartEntry> &entries)
{
    for (const RestartEntry &entry : entries) {
        char staged[PathSize];
        char folder[PathSize];
        if (!StagedUpdatePath(entry.fileName, staged, sizeof(staged))) {
            LogPrintf("refused: the staged name of %s is too long", entry.fileName);
            return false;
        }
        if (PlatformGetFileKind(staged) != PlatformFileKind::Regular) {
            LogPrintf("refused: %s is not a staged file", staged);
            return false;
        }
        // A missing target is a new file, so only other kinds, such as a folder, are refused.
        const PlatformFileKind target = PlatformGetFileKind(entry.fileName);
        if (target != PlatformFileKind::Regular && target != PlatformFileKind::Missing) {
            LogPrintf("refused: %s is not a file that can be replaced", entry.fileName);
            return false;
        }
        FolderOf(entry.fileName, folder, sizeof(folder));
        if (PlatformGetFileKind(folder) != PlatformFileKind::Folder) {
            LogPrintf("refused: the folder of %s does not exist", entry.fileName);
            return false;
        }
        LogPrintf("checked %s", staged);
    }
    return true;
}

bool MoveStagedUpdates(const std::vector<RestartEntry> &entries)
{
    for (const RestartEntry &entry : entries) {
        char staged[PathSize];
        StagedUpdatePath(entry.fileName, staged, sizeof(staged));
        int mode = NewFileMode;
        // Asked before the rename, after which a new file would look like a replaced one.
        const bool replacing = PlatformGetFileKind(entry.fileName) == PlatformFileKind::Regular;
        if (replacing && !PlatformGetFileMode(entry.fileName, &mode)) {
            LogPrintf("could not read the mode of %s", entry.fileName);
            return false;
        }
        // Set while the file is still staged, so the target never appears with the wrong mode and
        // a failure leaves it untouched.
        if (!PlatformSetFileMode(staged, mode)) {
            LogPrintf("could not set the mode of %s", staged);
            return false;
        }
        // Zero means success; any other value is an error number for strerror. After a failure the
        // same list no longer passes CheckStagedUpdates if entries were moved, as their staged
        // files are gone.
        const int error = PlatformRenameFileError(staged, entry.fileName);
        if (error != 0) {
            LogPrintf("could not move %s to %s (%s)", staged, entry.fileName, std::strerror(error));
            return false;
        }
        LogPrintf("moved %s to %s (%s, mode %04o)", staged, entry.fileName, replacing ? "replaced" : "new", mode);
    }
    return true;
}
