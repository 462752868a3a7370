/*
 * Builds a race object from a list of grid entries and saves it as a race file, and uses this to
 * give a run folder a four-car starting grid if it has none. The race file is written relative to
 * the working directory, so the run folder is made current first and the previous folder restored
 * afterwards.
 */
#include "tools/default_grid.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/car_table.h"
#include "race/driver_names.h"
#include "race/player_record.h"
#include "race/race_object.h"

namespace {

constexpr int GridDrivers = 4;

}  // namespace

bool WriteStartGrid(const StartGridEntry *entries, int count, int raceLength, int aiLevel)
{
    RaceObject *race = CreateRaceObject();
    for (int i = 0; i < count; ++i) {
        const StartGridEntry &entry = entries[i];
        PlayerInfo info{};
        std::snprintf(info.name, sizeof(info.name), "%s", entry.name);
        info.kind = entry.local ? KindLocal : KindLocalAi;
        // A computer driver's record asks for the automatic clutch, as
        // FillAiPlayerInfo makes it: the driver changes gear itself.
        info.flags = entry.local ? 0 : 512;
        // Ids count from 1 and grid places from 0: the first entry gets id 1, place 0.
        info.playerId = static_cast<uint8_t>(i + 1);
        info.gridIndex = static_cast<uint8_t>(i);
        info.fuel[0] = 50;
        info.fuel[1] = 50;
        info.fuel[2] = 30;
        info.fuel[3] = 1;
        PlayerSlot *slot = race->AddSlot(info);
        std::snprintf(slot->carName, sizeof(slot->carName), "%s", entry.car);
    }
    race->raceLength = static_cast<uint8_t>(raceLength);
    race->wind = 0;
    race->aiLevel = static_cast<uint8_t>(aiLevel);
    // The outcome is kept in a local so the race object can be deleted on success and failure
    // alike.
    const bool written = WriteRaceFile(race, "cfg") != 0;
    DeleteRaceObject();
    return written;
}

const char *WriteDefaultGrid(const char *runFolder)
{
    // Taken before the change, since a relative runFolder would not lead back.
    const std::filesystem::path home = std::filesystem::current_path();
    std::error_code error;
    std::filesystem::current_path(runFolder, error);
    if (error) {
        return "the run folder could not be entered";
    }
    const char *result = nullptr;
    std::filesystem::create_directories("data/grids", error);
    if (error) {
        result = "data/grids could not be made";
    } else if (!std::filesystem::exists("data/grids/cfg.rac")) {
        DefaultDriverNames();
        StartGridEntry entries[GridDrivers];
        for (int i = 0; i < GridDrivers; ++i) {
            // Entry 0 is the local driver; entries 1 to 3 take AI names 0 to 2, and each takes the
            // car of its own index.
            entries[i] = {i == 0 ? "Driver" : AiDriverNames[i - 1].name, i == 0, CarTable[i].name};
        }
        if (!WriteStartGrid(entries, GridDrivers, 3, 2)) {
            result = "data/grids/cfg.rac could not be written";
        }
    }
    // Reached after a failed write too; an error here does not alter the result.
    std::filesystem::current_path(home, error);
    return result;
}
