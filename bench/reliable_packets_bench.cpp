// The host's handling of a guest's chat line: a 100-byte MP_TEXT checked,
// shown once and relayed to the other 46 of 47 guests on the scripted
// network. Target: at most 20 us, no allocation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/bench_scripted_host.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "tests/allocation_count.h"
#include "tests/net/fake_network.h"
#include "ui/message_lines.h"

namespace {

constexpr int ChatGuests = 47;

// The scripted host, the chat handler registered and the message lines
// naming the connections.
struct ChatHost : ScriptedHost<ChatGuests> {
    ChatHost()
    {
        for (int i = 0; i < ChatGuests; ++i) {
            ConnTable[i + 1].name[0] = static_cast<char>('A' + i % 26);
        }
        RegisterRaceSetupPackets();
        MessageLineServices lines = {};
        lines.connectionCount = [] { return ConnCount; };
        lines.playerName = [](int c) -> const char * { return c >= 0 && c < ConnCount ? ConnTable[c].name : nullptr; };
        SetMessageLineServices(lines);
    }
    ~ChatHost()
    {
        SetMessageLineServices({});
        ClearMessageLines();
    }
};

void BM_HostRelaysAHundredByteChatLineToFortySevenGuests(benchmark::State &state)
{
    ChatHost host;
    uint8_t text[100] = {1, 100};
    std::memset(text + 4, 'x', 95);
    HandleReliablePacket(text, 1, sizeof(text));  // the peers' buffers grow to a line
    long lines = 0;
    AllocationCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.ForgetReceived();
        text[4] = static_cast<uint8_t>('a' + lines % 26);
        state.ResumeTiming();
        CountingAllocations = true;
        HandleReliablePacket(text, 1 + static_cast<int>(lines % ChatGuests), sizeof(text));
        CountingAllocations = false;
        ++lines;
    }
    // The last line's sender got nothing back; another guest got the frame
    // {103, 2, ucid, 1, the 100 bytes}.
    const int lastSender = 1 + static_cast<int>((lines > 0 ? lines - 1 : 0) % ChatGuests);
    const int other = lastSender == 1 ? 1 : 0;
    if (lines > 0 && (host.net.PeerReceived(host.peers[other]).size() != 104 ||
                      !host.net.PeerReceived(host.peers[lastSender - 1]).empty())) {
        state.SkipWithError("the line was not relayed");
    }
    state.counters["allocations"] = lines > 0 ? static_cast<double>(AllocationCount.load()) / lines : 0.0;
}
BENCHMARK(BM_HostRelaysAHundredByteChatLineToFortySevenGuests)->Unit(benchmark::kMicrosecond);

}  // namespace
