#pragma once

// The cfg.txt of a test's run folder of the default data.

#include <filesystem>
#include <fstream>
#include <string>

#include "core/version.h"
#include "world/track_sites.h"

namespace test_data {

// Writes `file` (cfg.txt) anew so that the program skips the first-run
// pages and loads the default track, followed by the settings lines given.
inline void WriteRunFolderConfig(const std::filesystem::path &file, const std::string &settings)
{
    std::ofstream cfg(file, std::ios::trunc);
    cfg << "Version " << ProgramVersion << "\n"
        << "Welcome Z 0\n"
        << "Map Name " << SiteTable[DefaultTrackSite].name << "\n"
        << "Welcome Z 1\n"
        << settings;
}

}  // namespace test_data
