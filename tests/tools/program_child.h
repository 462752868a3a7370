#pragma once

// The built program and the replay driver run as child processes in a run
// folder of the default data, as a user (or a script) would start them.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/version.h"
#include "tests/build_paths.h"
#include "tests/default_data_copy.h"
#include "tests/run_folder_config.h"
#include "world/track_sites.h"
#include "tests/test_files.h"

namespace program_child {

// A run folder written by the data generator (once per process and path).
inline std::string MakeRunFolder(const std::string &name)
{
    const std::filesystem::path folder = std::filesystem::absolute(name);
    if (!std::filesystem::exists(folder / "data")) {
        EXPECT_TRUE(test_data::WriteDefaultData(build_paths::DataGenerator(), folder)) << folder;
        std::filesystem::create_directories(folder / "data" / "spr");
    }
    return folder.string();
}

// Makes the run folder the current folder, as a user's program folder
// before a race started in the program itself: no replays, no saved grid
// (the lobby opens with the local driver alone, as on a first start), and
// a cfg.txt that skips the first-run pages on the default track, followed
// by the lines given. Returns the folder.
inline std::string EnterRaceRunFolder(const std::string &name, const std::string &settings)
{
    const std::string folder = MakeRunFolder(name);
    std::filesystem::current_path(folder);
    std::filesystem::remove_all("data/spr");
    std::filesystem::create_directories("data/spr");
    std::filesystem::remove("data/grids/cfg.rac");
    test_data::WriteRunFolderConfig("cfg.txt", settings);
    return folder;
}

struct ChildResult {
    int code = -1;            // the exit code, -1 when it did not exit normally
    std::string output;       // what it wrote on its standard output
};

// Runs `command` in `folder` with the given environment prefix ("" or
// "DISPLAY=:99"), without a display unless the prefix gives one.
inline ChildResult RunChild(const std::string &folder, const std::string &command, const std::string &environment = "")
{
    const std::string line = "cd '" + folder + "' && env -u DISPLAY -u WAYLAND_DISPLAY " + environment + " " +
                             command + " </dev/null 2>/dev/null";
    ChildResult result;
    FILE *pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The "hash <tick> <hash>" lines of the replay driver.
inline std::map<uint32_t, uint32_t> DriverHashes(const std::string &output)
{
    std::map<uint32_t, uint32_t> hashes;
    std::istringstream in(output);
    std::string word;
    while (in >> word) {
        if (word == "hash") {
            unsigned long tick = 0;
            std::string hash;
            in >> tick >> hash;
            hashes[static_cast<uint32_t>(tick)] = static_cast<uint32_t>(std::stoul(hash, nullptr, 16));
        }
    }
    return hashes;
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path &path)
{
    return ReadFileBytes(path.string());
}

}  // namespace program_child
