// The host's lag check of one pass with 48 connections: every connection's
// lag word, the smoothed average and the run-lag adaptation (a decision
// every 400th call). Target: at most 1 us, no allocation.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "net/game_batch.h"
#include "net/lag_monitor.h"
#include "net/net_session.h"
#include "race/game_state.h"
#include "race/session_clock.h"
#include "tests/allocation_count.h"

namespace {

void BM_HostLagCheckOfFortyEightConnections(benchmark::State &state)
{
    constexpr int Connections = 48;
    const int savedHost = IsHost;
    const int savedStalls = StallCount;
    IsHost = 1;
    MultiplayerReplayPlaying = 0;
    ResetSession(Connections, 0);
    SessionFrameCount = 100000;
    // Guests between 0 and 46 frames ahead, one of them behind.
    for (int c = 0; c < Connections; ++c) {
        ConnTable[c].framesStored = SessionFrameCount + static_cast<uint32_t>(c) - 1;
    }
    OwnFrameMark = ConnTable[0].framesStored;
    long calls = 0;
    AllocationCount = 0;
    for (auto _ : state) {
        CountingAllocations = true;
        CheckEmergencyRestart();
        CountingAllocations = false;
        // A decision queued MP_GAME_12: the batch is emptied before it fills.
        GameBatchOut[0] = GameBatchHeaderSize;
        ++calls;
    }
    if (ConnTable[Connections - 1].lag != Connections - 2 || ConnTable[0].lag != 0) {
        state.SkipWithError("the lag words are wrong");
    }
    benchmark::DoNotOptimize(SmoothedConnLag());
    state.counters["allocations"] = calls > 0 ? static_cast<double>(AllocationCount.load()) / calls : 0.0;
    ResetSession(0, 0);
    IsHost = savedHost;
    StallCount = savedStalls;
}
BENCHMARK(BM_HostLagCheckOfFortyEightConnections);

}  // namespace
