// The host list rebuilt from the full list: a click on a filter or a sort
// column does this for every answered host at once, within a frame
// (2000 hosts in at most 5 ms on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "core/settings.h"
#include "net/host_list.h"

namespace {

constexpr int BenchHostCount = 2000;

// 2000 answered hosts of mixed names, pings, flags and counts, one in
// twenty answering with one of three texts.
void FillBenchHosts()
{
    AddHostRecord(BenchHostCount);
    uint32_t seed = 12345;
    for (int i = 0; i < BenchHostCount; ++i) {
        seed = seed * 1103515245u + 12345u;
        HostRecord record = {};
        if (i % 20 == 0) {
            std::snprintf(record.name, sizeof(record.name), "Host is KZV Z%d", 29 + (seed >> 16) % 3);
            SetHostRecordAt(record);
            continue;
        }
        std::snprintf(record.name, sizeof(record.name), "^%u%c host %u", (seed >> 8) % 8,
                      static_cast<char>('A' + (seed >> 12) % 26), (seed >> 4) % 10000);
        std::snprintf(record.track, sizeof(record.track), "^LSite %u", (seed >> 20) % 7);
        record.state = HostComplete;
        record.ping = static_cast<uint16_t>((seed >> 16) % 400);
        record.versionKey = static_cast<uint16_t>(0x5a1a + (seed >> 24) % 3);
        record.allowedCars = 0xfffff;
        record.ruleFlags = (seed >> 3) & 0x3ff;
        record.hostFlags = static_cast<uint8_t>((seed >> 9) & 13);
        record.guests = static_cast<uint8_t>((seed >> 11) % 12);
        record.maxGuests = 12;
        record.maxCars = static_cast<uint8_t>(8 + (seed >> 13) % 12);
        record.playersInRace = static_cast<uint8_t>((seed >> 17) % 8);
        SetHostRecordAt(record);
    }
}

void BM_RebuildHostList(benchmark::State &state)
{
    const uint32_t savedFlagsN = FlagsN;
    const int savedColumn = HostSortColumn;
    FlagsN = 640;
    HostSortColumn = static_cast<int>(state.range(0));
    FillBenchHosts();
    for (auto _ : state) {
        RebuildHostList();
        benchmark::DoNotOptimize(HostList.shownCount);
    }
    ClearHostRecords();
    FlagsN = savedFlagsN;
    HostSortColumn = savedColumn;
}
BENCHMARK(BM_RebuildHostList)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace
