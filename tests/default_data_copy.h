// The default data set in a test's run folder.
//
// Writing the data set takes the generator a few seconds (several times that
// in the sanitizer build), and dozens of test processes each want the same
// set in a folder of their own. The set is written once per build of the
// generator, into a folder beside it named after the generator file's size
// and time, and copied from there into each run folder. Processes running
// side by side wait for the first one's writing (a lock file beside the
// set), which goes into a folder of its own renamed into place. The
// journeys and the fuzz targets' seeds use the same folder
// (tools/data_set.py names and locks it alike). The tests that write a part
// of the set with the writers linked into them keep it the same way, beside
// their test program.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace test_data {

// The folder `<kind>_<size>_<time>` beside `program` (the file whose build the
// set belongs to), filled by `fill` into a folder of its own and renamed into
// place when not there yet; empty when `fill` failed. Sets of the same kind
// from earlier builds of the program are removed.
template <class Fill>
std::filesystem::path CachedSet(const std::filesystem::path &program, const std::string &kind, Fill fill)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto size = fs::file_size(program, error);
    if (error) {
        return {};
    }
    const auto stamp = fs::last_write_time(program, error).time_since_epoch().count();
    if (error) {
        return {};
    }
    const std::string name = kind + "_" + std::to_string(size) + "_" + std::to_string(stamp);
    const fs::path set = program.parent_path() / name;
    if (fs::is_directory(set / "data")) {
        return set;
    }
    // Processes started together wait for one writer instead of each
    // writing the set (tools/data_set.py takes the same lock).
    const fs::path lockPath = program.parent_path() / (kind + ".lock");
    const int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) {
        ::flock(lock, LOCK_EX);
    }
    struct Unlock {
        int fd;
        ~Unlock()
        {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } unlock{lock};
    if (fs::is_directory(set / "data")) {
        return set;
    }
    for (const fs::directory_entry &entry : fs::directory_iterator(program.parent_path(), error)) {
        const std::string other = entry.path().filename().string();
        const std::string rest = other.rfind(kind + "_", 0) == 0 ? other.substr(kind.size() + 1) : "";
        // Only "<size>_<time>" names of this kind: another kind may start
        // with this one's name.
        const bool sameKind = !rest.empty() && rest.find_first_not_of("0123456789_-") == std::string::npos;
        if (sameKind && other != name) {
            fs::remove_all(entry.path(), error);
        }
    }
    const fs::path part = program.parent_path() / (name + ".part" + std::to_string(getpid()));
    fs::remove_all(part, error);
    fs::create_directories(part, error);
    if (error || !fill(part)) {
        fs::remove_all(part, error);
        return {};
    }
    fs::rename(part, set, error);
    if (error) {
        // Another process put its set in place first.
        fs::remove_all(part, error);
    }
    return fs::is_directory(set / "data") ? set : fs::path{};
}

// The folder holding the generator's set for this build of it, written first
// when it is not there; empty when the generator failed.
inline std::filesystem::path DefaultDataSet(const std::string &generator)
{
    const std::filesystem::path program = std::filesystem::absolute(generator);
    return CachedSet(program, "default_data", [&](const std::filesystem::path &part) {
        const std::string command = "'" + program.string() + "' '" + part.string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    });
}

// Copies the set's files into `folder`, keeping their file times: the
// program compares them (a skin's DDS conversion is current when it is not
// older than its JPEG).
inline bool CopySet(const std::filesystem::path &set, const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(set, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) {
        return false;
    }
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(set, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        const fs::file_time_type time = entry.last_write_time(error);
        if (!error) {
            fs::last_write_time(folder / fs::relative(entry.path(), set), time, error);
        }
        if (error) {
            return false;
        }
    }
    return !error;
}

// Fills `folder` (made anew) with the default data set of `generator`;
// false when the set could not be written or copied.
inline bool WriteDefaultData(const std::string &generator, const std::filesystem::path &folder)
{
    const std::filesystem::path set = DefaultDataSet(generator);
    if (set.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return CopySet(set, folder);
}

// The files the `writers` write into a run folder, written once per build of
// the running test program (a set of `kind` beside it) and copied from there
// into the current folder; false when a writer failed or the copy did, with
// the failed writer's text in `failure` when given.
inline bool WriteCachedData(const std::string &kind, std::initializer_list<const char *(*)(const char *)> writers,
                            const char **failure = nullptr)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return false;
    }
    const fs::path set = CachedSet(program, kind + "_" + program.filename().string(), [&](const fs::path &part) {
        for (const char *(*writer)(const char *) : writers) {
            if (const char *text = writer(part.c_str())) {
                if (failure != nullptr) {
                    *failure = text;
                }
                return false;
            }
        }
        return true;
    });
    return !set.empty() && CopySet(set, ".");
}

// The set's car files (data/veh) in the run folder, in place of any there;
// false when the set could not be written or copied.
inline bool CopyDefaultCarFiles(const std::string &generator)
{
    namespace fs = std::filesystem;
    const fs::path set = DefaultDataSet(generator);
    if (set.empty()) {
        return false;
    }
    std::error_code error;
    fs::remove_all("data/veh", error);
    fs::create_directories("data", error);
    fs::copy(set / "data" / "veh", "data/veh", fs::copy_options::recursive, error);
    return !error;
}

}  // namespace test_data
