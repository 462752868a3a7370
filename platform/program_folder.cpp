/*
 * Finds the run folder, changes into a folder and makes paths absolute. The search begins at the
 * executable's folder, where the first line of a record file, when there is one, replaces that
 * folder as the answer. A path too long for the caller's buffer gives false instead of a cut path.
 */
#include "platform/program_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace {

// The terminator needs a byte too: 15 characters fit in 16 bytes, 16 do not.
bool Copy(char *out, size_t size, const char *text)
{
    const size_t length = std::strlen(text);
    if (length >= size) {
        return false;
    }
    std::memcpy(out, text, length + 1);
    return true;
}

}  // namespace

bool PlatformFindRunFolder(char *out, size_t size)
{
    if (!out || size == 0) {
        return false;
    }
    out[0] = 0;
    char executable[PATH_MAX];
    if (!PlatformExecutableFolder(executable, sizeof(executable))) {
        return false;
    }

    char recordPath[PATH_MAX + 32];
    std::snprintf(recordPath, sizeof(recordPath), "%s/%s", executable, RunFolderFileName);
    FILE *record = std::fopen(recordPath, "r");
    if (!record) {
        return Copy(out, size, executable);
    }
    char line[PATH_MAX];
    const bool read = std::fgets(line, sizeof(line), record) != nullptr;
    std::fclose(record);
    // A record that exists but is empty is a failure; only a missing one falls back to the
    // executable's folder.
    if (!read) {
        return false;
    }
    line[std::strcspn(line, "\r\n")] = 0;
    return line[0] != 0 && Copy(out, size, line);
}

bool PlatformChangeFolder(const char *path)
{
    return path && path[0] && chdir(path) == 0;
}

bool PlatformAbsolutePath(const char *path, char *out, size_t size)
{
    if (!path || !out || size == 0) {
        return false;
    }
    if (path[0] == '/') {
        return Copy(out, size, path);
    }
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof(folder))) {
        return false;
    }
    // snprintf returns the length the whole text needs, so a result of size or more means it was
    // cut.
    const int written = std::snprintf(out, size, "%s/%s", folder, path);
    return written > 0 && static_cast<size_t>(written) < size;
}
