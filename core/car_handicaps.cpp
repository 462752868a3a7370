/*
 * Holds the race's handicap block, zero at start, and caps the restriction on reading, so the
 * stored block may contain larger values.
 */
#include "core/car_handicaps.h"

#include <algorithm>
#include <cstring>

HandicapBlock RaceHandicaps = {};

void GetRaceHandicap(const char *code, int *mass, int *restriction)
{
    const int car = FindCarByCode(code);
    *mass = car < 0 ? 0 : RaceHandicaps.pairs[car][0];
    *restriction = car < 0 ? 0 : std::min<int>(RaceHandicaps.pairs[car][1], MaxRaceRestriction);
}

void ClearRaceHandicaps()
{
    std::memset(&RaceHandicaps, 0, sizeof(RaceHandicaps));
}
