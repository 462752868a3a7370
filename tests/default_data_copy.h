// The default data set in a test's run folder.
//
// Writing the data set takes the generator a few seconds (several times that
// in the sanitizer build), and dozens of test processes each want the same
// set in a folder of their own. The set is written once per build of the
// generator, into a folder beside it named after the generator file's size
// and time, and copied from there into each run folder. Processes running
// side by side each write the set into a folder of their own and rename it
// into place; the first rename wins and the others drop theirs.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_data {

// The folder holding the generator's set for this build of it, written first
// when it is not there; empty when the generator failed.
inline std::filesystem::path DefaultDataSet(const std::string &generator)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::absolute(generator);
    const auto size = fs::file_size(program, error);
    if (error) {
        return {};
    }
    const auto stamp = fs::last_write_time(program, error).time_since_epoch().count();
    if (error) {
        return {};
    }
    const std::string name = "default_data_" + std::to_string(size) + "_" + std::to_string(stamp);
    const fs::path set = program.parent_path() / name;
    if (fs::is_directory(set / "data")) {
        return set;
    }
    // Sets of earlier builds of the generator are no longer used.
    for (const fs::directory_entry &entry : fs::directory_iterator(program.parent_path(), error)) {
        const std::string other = entry.path().filename().string();
        if (other.rfind("default_data_", 0) == 0 && other.find(".part") == std::string::npos && other != name) {
            fs::remove_all(entry.path(), error);
        }
    }
    const fs::path part = program.parent_path() / (name + ".part" + std::to_string(getpid()));
    fs::remove_all(part, error);
    const std::string command = "'" + program.string() + "' '" + part.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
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

// Fills `folder` (made anew) with the default data set of `generator`;
// false when the set could not be written or copied.
inline bool WriteDefaultData(const std::string &generator, const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    const fs::path set = DefaultDataSet(generator);
    if (set.empty()) {
        return false;
    }
    std::error_code error;
    fs::remove_all(folder, error);
    fs::copy(set, folder, fs::copy_options::recursive, error);
    if (error) {
        return false;
    }
    // The copies keep the set's file times: the program compares them (a
    // skin's DDS conversion is current when it is not older than its JPEG).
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
    return true;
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
