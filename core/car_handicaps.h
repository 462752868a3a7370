#pragma once

#include <cstdint>

#include "core/car_table.h"

// The race's handicaps per car model: for each row of the car table, in
// table order, the added mass (kg) and intake restriction (percent) the host
// imposes on that model. The block is stored and sent as 14 words; its last
// 16 bytes are spare. Every car takes the larger of its set-up's voluntary
// values and its model's pair.
constexpr int HandicapBlockSize = 56;

struct HandicapBlock {
    uint8_t pairs[CarModelCount][2];  // added mass kg, intake restriction %
    uint8_t spare[HandicapBlockSize - 2 * CarModelCount];
};
static_assert(sizeof(HandicapBlock) == HandicapBlockSize, "the handicaps block is 14 words");

extern HandicapBlock RaceHandicaps;

// The most intake restriction a race imposes, the set-up's own limit: the
// block comes from the host, and a restriction of 100 % or more would leave
// the engine no torque or a negative one.
constexpr int MaxRaceRestriction = 50;

// The pair of the model with the given three-letter code, the restriction at
// most MaxRaceRestriction; 0 and 0 for a code that names no model.
void GetRaceHandicap(const char *code, int *mass, int *restriction);
// No handicaps (leaving an online session).
void ClearRaceHandicaps();
