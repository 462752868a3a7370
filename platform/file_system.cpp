/*
 * Maps the program's path spellings onto the disk and performs file operations through POSIX and C
 * library calls. The public functions reject null arguments, and most also empty names, before
 * ResolvePath turns the path into the spelling to use. ResolvePath walks the path one component at
 * a time, using Exists for exact names and FindEntryIgnoringCase for the rest. Nothing is cached,
 * so each call looks at the disk as it is then.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Folds ASCII only and ignores the locale; the bytes of a UTF-8 letter such as É pass through
// unchanged and must match exactly.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (FoldCase(*a) != FoldCase(*b)) {
            return false;
        }
    }
    // At least one string has ended here; they are equal only if both have, so "skin" does not
    // match "skins".
    return *a == *b;
}

bool Exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Finds the entry of folder dir that equals name without regard to case.
// When several do, the first in byte order wins, so the choice does not
// depend on the order the file system lists them in.
bool FindEntryIgnoringCase(const std::string &dir, const std::string &name, std::string *match)
{
    // ResolvePath starts a relative path with an empty string, which here means the current
    // folder.
    DIR *folder = opendir(dir.empty() ? "." : dir.c_str());
    if (!folder) {
        return false;
    }
    bool found = false;
    while (const dirent *entry = readdir(folder)) {
        if (!SameIgnoringCase(entry->d_name, name.c_str())) {
            continue;
        }
        // With "Data" and "data" both present, a search for "DATA" picks "Data", because 'D' sorts
        // before 'd'.
        if (!found || std::strcmp(entry->d_name, match->c_str()) < 0) {
            *match = entry->d_name;
            found = true;
        }
    }
    closedir(folder);
    return found;
}

void AppendComponent(std::string *path, const std::string &component)
{
    // An empty path gets no slash, which would make a relative path absolute, and the root "/"
    // does not get a second one.
    if (!path->empty() && path->back() != '/') {
        path->push_back('/');
    }
    path->append(component);
}

// Given "data\Skins\new.jpg" with "Data/skins" on disk, the first two components are replaced by
// their disk spelling, and "new.jpg", having no match, is appended as given: "Data/skins/new.jpg".
std::string ResolvePath(const char *path)
{
    std::string given(path);
    for (char &c : given) {
        if (c == '\\') {
            c = '/';
        }
    }
    // A path that exists as spelt is returned at once, without listing any folder.
    if (given.empty() || Exists(given)) {
        return given;
    }

    std::string resolved = given[0] == '/' ? "/" : "";
    bool searching = true;  // false once a component is missing: nothing below it exists
    size_t start = 0;
    while (start < given.size()) {
        size_t stop = given.find('/', start);
        if (stop == std::string::npos) {
            stop = given.size();
        }
        const std::string component = given.substr(start, stop - start);
        // After the last component this passes the end of the string and stops the loop. Doubled
        // or trailing slashes give empty components, which are skipped.
        start = stop + 1;
        if (component.empty()) {
            continue;
        }
        // The dot names are path steps, not names to match, so they are kept without a search.
        if (!searching || component == "." || component == "..") {
            AppendComponent(&resolved, component);
            continue;
        }
        std::string exact = resolved;
        AppendComponent(&exact, component);
        if (Exists(exact)) {
            resolved = exact;
            continue;
        }
        std::string match;
        if (FindEntryIgnoringCase(resolved, component, &match)) {
            AppendComponent(&resolved, match);
        } else {
            AppendComponent(&resolved, component);
            searching = false;
        }
    }
    return resolved;
}

}  // namespace

bool PlatformResolvePath(const char *path, char *out, size_t outSize)
{
    if (!out || outSize == 0) {
        return false;
    }
    out[0] = 0;
    if (!path) {
        return false;
    }
    const std::string resolved = ResolvePath(path);
    // The terminating zero needs a byte too: a path of 10 characters needs an outSize of at least
    // 11.
    if (resolved.size() >= outSize) {
        return false;
    }
    std::memcpy(out, resolved.c_str(), resolved.size() + 1);
    return true;
}

FILE *PlatformOpenFile(const char *path, const char *mode)
{
    if (!path || !mode || !path[0]) {
        return nullptr;
    }
    FILE *file = std::fopen(ResolvePath(path).c_str(), mode);
    if (!file) {
        return nullptr;
    }
    // A folder opens for reading on this system but never as a file elsewhere.
    struct stat info;
    // Checks the open stream and not the path, so the answer is about the very file that was
    // opened. errno is set after fclose, which could change it.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return nullptr;
    }
    return file;
}

bool PlatformGetFileTime(const char *path, int64_t *unixSeconds)
{
    if (!path || !path[0]) {
        return false;
    }
    struct stat info;
    if (stat(ResolvePath(path).c_str(), &info) != 0) {
        return false;
    }
    if (unixSeconds) {
        *unixSeconds = static_cast<int64_t>(info.st_mtime);
    }
    return true;
}

bool PlatformRemoveFile(const char *path)
{
    if (!path || !path[0]) {
        return false;
    }
    return unlink(ResolvePath(path).c_str()) == 0;
}

bool PlatformMakeDirectory(const char *path)
{
    if (!path || !path[0]) {
        return false;
    }
    const std::string resolved = ResolvePath(path);
    // Trying first and checking afterwards also accepts a folder that another process makes in
    // between. Only the last component is created, so a missing parent is a failure, as is a plain
    // file of that name.
    if (mkdir(resolved.c_str(), 0777) == 0) {
        return true;
    }
    struct stat info;
    return stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int PlatformRenameFileError(const char *from, const char *to)
{
    if (!from || !from[0] || !to || !to[0]) {
        return EINVAL;
    }
    errno = 0;
    if (std::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0) {
        return 0;
    }
    // 0 means success to the caller, so a failure without an error number becomes EINVAL.
    return errno != 0 ? errno : EINVAL;
}

bool PlatformRenameFile(const char *from, const char *to)
{
    if (!from || !from[0] || !to || !to[0]) {
        return false;
    }
    return std::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0;
}

int PlatformRenameNoReplace(const char *from, const char *to)
{
    if (!from || !from[0] || !to || !to[0]) {
        return EINVAL;
    }
    const std::string source = ResolvePath(from);
    const std::string target = ResolvePath(to);
    // A hard link is made only where no name exists yet; the old name then
    // goes. A target that appears between a check and the rename is never
    // overwritten.
    errno = 0;
    // Both names must be on one file system, since a hard link cannot cross to another; that case
    // fails with EXDEV.
    if (::link(source.c_str(), target.c_str()) != 0) {
        return errno != 0 ? errno : EINVAL;
    }
    if (::unlink(source.c_str()) != 0) {
        // Saved before the undo below, whose own unlink may change errno. The undo takes the new
        // name away again, leaving the file under its old one.
        const int error = errno != 0 ? errno : EINVAL;
        ::unlink(target.c_str());
        return error;
    }
    return 0;
}

PlatformFileKind PlatformGetFileKind(const char *path)
{
    struct stat status = {};
    // lstat describes a final link itself, so a link to a regular file comes out as Special.
    if (!path || !path[0] || lstat(ResolvePath(path).c_str(), &status) != 0) {
        return PlatformFileKind::Missing;
    }
    if (S_ISREG(status.st_mode)) {
        return PlatformFileKind::Regular;
    }
    return S_ISDIR(status.st_mode) ? PlatformFileKind::Folder : PlatformFileKind::Special;
}

bool PlatformGetFileMode(const char *path, int *mode)
{
    struct stat status = {};
    if (!path || !path[0] || stat(ResolvePath(path).c_str(), &status) != 0) {
        return false;
    }
    *mode = static_cast<int>(status.st_mode & 07777);
    return true;
}

bool PlatformSetFileMode(const char *path, int mode)
{
    // The mask drops file type bits, so a whole st_mode value may be passed.
    return path && path[0] && chmod(ResolvePath(path).c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool PlatformTouchFile(const char *path)
{
    if (!path || !path[0]) {
        return false;
    }
    // Null times set both the access and the modification time to the current time.
    return ::utimensat(AT_FDCWD, ResolvePath(path).c_str(), nullptr, 0) == 0;
}

bool PlatformSetFileTime(const char *path, int64_t unixSeconds)
{
    if (!path || !path[0]) {
        return false;
    }
    // Entry 0 is the access time and entry 1 the modification time; both get the same whole
    // second.
    timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(unixSeconds);
    times[1].tv_sec = static_cast<time_t>(unixSeconds);
    return ::utimensat(AT_FDCWD, ResolvePath(path).c_str(), times, 0) == 0;
}

bool PlatformListFolder(const char *path, const char *suffix, std::vector<PlatformFolderEntry> *entries)
{
    if (!entries) {
        return false;
    }
    entries->clear();
    if (!path) {
        return false;
    }
    // An empty path stays empty through the resolution and lists the current folder.
    std::string folderPath = ResolvePath(path);
    if (folderPath.empty()) {
        folderPath = ".";
    }
    DIR *folder = opendir(folderPath.c_str());
    if (!folder) {
        return false;
    }
    const size_t suffixLength = suffix ? std::strlen(suffix) : 0;
    while (const dirent *entry = readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        std::string full = folderPath;
        AppendComponent(&full, name);
        struct stat info;
        // stat follows links: a link to a folder is listed as a folder, and one whose target is
        // gone is left out.
        if (stat(full.c_str(), &info) != 0) {
            continue;
        }
        const bool isFolder = S_ISDIR(info.st_mode);
        if (suffixLength != 0) {
            const size_t length = std::strlen(name);
            // The length test comes first so that the pointer stays inside the name. For "A.JPG"
            // and ".jpg" the comparison starts at 5 - 4 = 1.
            if (isFolder || length < suffixLength || !SameIgnoringCase(name + length - suffixLength, suffix)) {
                continue;
            }
        }
        PlatformFolderEntry item;
        item.name = name;
        // Widened to 64 bits before multiplying, as the nanosecond count does not fit in 32.
        item.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        item.folder = isFolder;
        entries->push_back(std::move(item));
    }
    closedir(folder);
    // readdir gives no particular order, so sorting makes the listing repeatable.
    std::sort(entries->begin(), entries->end(),
              [](const PlatformFolderEntry &a, const PlatformFolderEntry &b) { return a.name < b.name; });
    return true;
}
