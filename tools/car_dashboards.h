#pragma once

#include <cstdint>
#include <vector>

// The instrument data of the default cars: the dash type (1..6, the model
// variant byte) and the 144-byte dashboard block (the flags word, then the
// layout: style block, light records, places, gauge layouts).
int DefaultDashType(int car);
// The block for car `car` of the given vehicle class and car data flags:
// light records only for the lights the car is fitted with.
std::vector<uint8_t> BuildDashboardBlock(int car, int vehicleClass, uint32_t dataFlags);
