// InSim's frame with eight guests on the scripted network: every guest's
// small packets cut, checked and handled in one poll. Target: at most 1 µs
// a packet, no allocation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_transport.h"
#include "race/version_text.h"
#include "bench_arriving_frames.h"
#include "tests/allocation_count.h"
#include "tests/net/fake_network.h"

namespace {

constexpr uint16_t BenchInSimPort = 29999;
constexpr int BenchInSimGuests = 8;
// Even, so each guest's run splits into eight pings and eight keep-alives. The reply check after
// the run relies on this.
constexpr int PacketsPerGuest = 16;

uint32_t BenchInSimClock = 1000;

uint32_t BenchInSimNow()
{
    return BenchInSimClock;
}

// Builds an IS_ISI with its flags left at zero, so these guests ask for no car reports. The name
// is copied without a length check: with its terminator it must fit the 16 bytes from offset 28.
std::vector<uint8_t> BenchInit(const char *name)
{
    std::vector<uint8_t> packet(44, 0);
    packet[0] = 44;
    packet[1] = 1;
    std::strcpy(reinterpret_cast<char *>(packet.data() + 28), name);
    return packet;
}

// Each frame every guest sends 16 keep-alives and pings: the TCP guests in
// one segment, the UDP guests one datagram each. The pings are answered.
void BM_InSimPollEightGuests(benchmark::State &state)
{
    FakeNetwork net;
    net.KeepSentDatagrams(false);
    GameAdmin[0] = 0;
    GameIp[0] = 0;
    SetVersionText();
    SetInSimClock(BenchInSimNow);
    CopyString(InSimPortText, "29999", InSimPortTextSize);
    if (!InSimStart()) {
        state.SkipWithError("InSim did not start");
        return;
    }
    FakeNetwork::Peer peers[BenchInSimGuests / 2];
    const std::vector<uint8_t> init = BenchInit("Bench");
    for (FakeNetwork::Peer &peer : peers) {
        peer = net.ConnectPeer(BenchInSimPort);
        // Takes the connection before its init is sent; the poll after both loops handles what is
        // still waiting.
        InSimPoll();
        net.PeerSend(peer, init.data(), static_cast<int>(init.size()));
    }
    for (int k = 0; k < BenchInSimGuests / 2; ++k) {
        net.SendDatagram({NetLoopbackIp, BenchInSimPort}, {NetLoopbackIp, static_cast<uint16_t>(50000 + k)},
                         init.data(), static_cast<int>(init.size()));
    }
    InSimPoll();

    uint8_t segment[PacketsPerGuest * 4];
    for (int p = 0; p < PacketsPerGuest; ++p) {
        const uint8_t subtype = p % 2 ? 3 : 0;  // TINY_PING and TINY_NONE
        // Length 4, type 3 (IS_TINY), then a request id from 1 to 16. It is never zero, so each
        // ping carries an id for its reply.
        const uint8_t packet[4] = {4, 3, static_cast<uint8_t>(p + 1), subtype};
        std::memcpy(segment + 4 * p, packet, 4);
    }
    const auto arrive = [&] {
        for (FakeNetwork::Peer peer : peers) {
            // Clearing before each send leaves only the last frame's replies in the buffer when
            // the run ends, which the size check below depends on.
            net.ClearPeerReceived(peer);
            net.PeerSend(peer, segment, sizeof(segment));
        }
        for (int k = 0; k < BenchInSimGuests / 2; ++k) {
            for (int p = 0; p < PacketsPerGuest; ++p) {
                // Each datagram carries one four-byte slice of the segment, so UDP guests send the
                // same packets as TCP guests but in 16 arrivals instead of one.
                net.SendDatagram({NetLoopbackIp, BenchInSimPort}, {NetLoopbackIp, static_cast<uint16_t>(50000 + k)},
                                 segment + 4 * p, 4);
            }
        }
    };
    const long frames = RunArrivingFrames(state, arrive, [] { InSimPoll(); });
    int guests = 0;
    for (const InSimGuest &guest : InSimGuests) {
        // Counted after the run, because a guest dropped part way would leave less work in the
        // later frames and make the result look too good.
        guests += guest.state == InSimUdpGuest || guest.state == InSimTcpGuest ? 1 : 0;
    }
    if (guests != BenchInSimGuests) {
        state.SkipWithError("a guest was closed");
    }
    // Eight pings with four-byte replies make 32 bytes. Only the first TCP peer is checked.
    if (net.PeerReceived(peers[0]).size() != PacketsPerGuest / 2 * 4) {
        state.SkipWithError("the pings were not answered");
    }
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
    // Counts incoming packets, 8 * 16 = 128 a frame, and shows the time for each; the replies are
    // not included.
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(frames) * BenchInSimGuests * PacketsPerGuest,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // InSim is stopped while the local network object still exists.
    InSimStop();
    SetInSimClock(nullptr);
}
BENCHMARK(BM_InSimPollEightGuests)->Unit(benchmark::kMicrosecond);

}  // namespace
