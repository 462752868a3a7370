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

// The pair of the model with the given three-letter code; 0 and 0 for a
// code that names no model.
void GetRaceHandicap(const char *code, int *mass, int *restriction);
// No handicaps (leaving an online session).
void ClearRaceHandicaps();
