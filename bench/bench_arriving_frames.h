#pragma once

// The loop of the benchmarks whose frames take what arrived on the scripted
// network: `arrive` puts a frame's bytes there outside the timing, `frame`
// handles them, timed, with its allocations counted (AllocationCount).
// Returns the frames run.

#include <benchmark/benchmark.h>

#include "tests/allocation_count.h"

template <typename Arrive, typename Frame>
long RunArrivingFrames(benchmark::State &state, Arrive arrive, Frame frame)
{
    // One frame first: the scripted network's buffers grow to a frame's
    // bytes.
    arrive();
    frame();
    long frames = 0;
    AllocationCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        arrive();
        state.ResumeTiming();
        CountingAllocations = true;
        frame();
        CountingAllocations = false;
        ++frames;
    }
    return frames;
}
