// The InSim buttons' share of a frame: the store full (click ids 0..239
// through the host and of local guests: 480 of the 512 records, the most
// that can be in use; each with a 40-character text, a quarter behind
// captions, a third clickable) turned into interface items by a screen
// that shows them all, and by one that shows only the always-on ones.
// Target: at most 100 µs, no allocation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "insim/insim.h"
#include "insim/insim_buttons.h"
#include "tests/allocation_count.h"
#include "ui/interface_items.h"
#include "ui/menu_page.h"

namespace {

// Every record in use, made through InSimCreateButton as the guests and
// the host's relays make them.
class FullButtonStore {
public:
    FullButtonStore()
    {
        InSimDeleteAllButtons();
        for (int local = 0; local <= 1; ++local) {
            for (int clickId = 0; clickId < InSimClickIdLimit; ++clickId) {
                uint8_t packet[InSimButtonHeaderSize + 44] = {};
                packet[0] = sizeof(packet);
                packet[1] = 45;
                packet[2] = 1;
                packet[4] = static_cast<uint8_t>(clickId);
                packet[5] = static_cast<uint8_t>((clickId % 8 == 0 ? InSimInstanceAlwaysOn : 0) | (local ? 8 : 0));
                packet[6] = static_cast<uint8_t>((clickId % 3 == 0 ? InSimStyleClickable : 0) | (clickId & 0xF7));
                packet[8] = static_cast<uint8_t>(clickId % 180);
                packet[9] = static_cast<uint8_t>(clickId * 7 % 190);
                packet[10] = 20;
                packet[11] = 6;
                char *text = reinterpret_cast<char *>(packet + InSimButtonHeaderSize);
                if (clickId % 4 == 0) {
                    std::memcpy(text, "\0Caption\0", 9);
                    std::memset(text + 9, 'b', 31);
                } else {
                    std::memset(text, 'a', 40);
                }
                InSimCreateButton(packet, sizeof(packet), local);
            }
        }
    }
    ~FullButtonStore() { InSimDeleteAllButtons(); }
};

void BuildItems(benchmark::State &state, int all)
{
    const FullButtonStore store;
    MenuPage page;
    long frames = 0;
    AllocationCount = 0;
    for (auto _ : state) {
        CountingAllocations = true;
        BeginInterfaceFrame();
        BuildInSimButtonItems(&page, all);
        benchmark::DoNotOptimize(InterfaceItemCount);
        CountingAllocations = false;
        ++frames;
    }
    state.counters["items"] = static_cast<double>(InterfaceItemCount);
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
    BeginInterfaceFrame();
}

void BM_InSimButtonItemsAll(benchmark::State &state)
{
    BuildItems(state, 1);
}
BENCHMARK(BM_InSimButtonItemsAll)->Unit(benchmark::kMicrosecond);

void BM_InSimButtonItemsAlwaysOn(benchmark::State &state)
{
    BuildItems(state, 0);
}
BENCHMARK(BM_InSimButtonItemsAlwaysOn)->Unit(benchmark::kMicrosecond);

}  // namespace
