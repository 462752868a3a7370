#pragma once

// The counter that tests/allocation_counter.h keeps; other sources of the
// same program include this one to read it.

#include <atomic>

inline std::atomic<bool> CountingAllocations{false};
inline std::atomic<long> AllocationCount{0};
