#pragma once

// The computer drivers' race the benchmarks measure: `cars` drivers on
// configuration 1 of the loaded world, a race long enough never to end while
// measured, and the session entered on the game clock.

#include <cstdint>
#include <cstdio>

#include "core/car_table.h"
#include "core/shell_globals.h"
#include "core/text_utils.h"
#include "net/game_batch.h"
#include "race/driver_names.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/player_record.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "world/shared_random.h"
#include "world/world.h"

inline bool EnterAiGridRace(World *world, int cars)
{
    SharedRandom = 2024;
    ResetSessionAsHost();
    RaceKind = 1;
    RaceObject *race = CreateRaceObject();
    race->config = 1;
    CopyString(race->trackName, world->trackName, sizeof(race->trackName));
    race->aiLevel = 4;
    for (int i = 0; i < cars; ++i) {
        PlayerInfo info{};
        char name[24];
        std::snprintf(name, sizeof(name), "AI %d", i + 1);
        FillAiPlayerInfo(&info, name, 0, nullptr);
        info.playerId = static_cast<uint8_t>(i + 1);
        info.gridIndex = static_cast<uint8_t>(i);
        info.fuel[0] = 100;
        PlayerSlot *slot = race->AddSlot(info);
        FillAiCarRecord(slot, i, CarTable[i % CarModelCount].name);
    }
    race->raceLength = 90;
    race->wind = 0;
    GameClock = 50000;
    if (EnterSession(nullptr, SessionNormal, 0) == nullptr) {
        return false;
    }
    GameClock = InitTime + SessionFrameCount * 10;
    return true;
}
