// The socket layer's per-frame work on the host.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "net/socket_layer.h"
#include "tests/net/fake_network.h"

namespace {

// The relay of a full queue (three guests' records) to the 47 other guests
// of a full session, on the scripted network (datagrams counted, not kept).
void BM_FlushUdpPositionQueueToFortySevenGuests(benchmark::State &state)
{
    constexpr int Guests = 47;
    FakeNetwork net;
    net.KeepSentDatagrams(false);
    NetError error = NetError::None;
    UdpSocket = net.OpenUdp(&error);
    net.Bind(UdpSocket, {0, 0}, false, &error);
    for (int i = 0; i < Guests; ++i) {
        SocketRecord &record = SocketTable[i];
        record.Clear();
        record.socket = 100 + i;  // never used for the relay over UDP
        record.connIndex = static_cast<uint8_t>(i + 1);
        record.peer = {NetLoopbackIp, static_cast<uint16_t>(30000 + i)};
        record.udpAddress = {NetLoopbackIp, static_cast<uint16_t>(20000 + i)};
    }
    ConnectedSocketCount = Guests;
    JoinerState = JS_NONE;
    UdpPosEntry queued[UdpPosQueueSize] = {};
    for (int q = 0; q < UdpPosQueueSize; ++q) {
        queued[q].socketIndex = static_cast<uint32_t>(q);
        queued[q].packet[2] = static_cast<uint8_t>(q + 1);
    }
    for (auto _ : state) {
        for (int q = 0; q < UdpPosQueueSize; ++q) {
            UdpPosQueue[q] = queued[q];
        }
        UdpPosQueueCount = UdpPosQueueSize;
        FlushUdpPositionQueue();
    }
    state.counters["datagrams"] = benchmark::Counter(net.counters.datagramsSent, benchmark::Counter::kIsRate);
    for (int i = 0; i < Guests; ++i) {
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
    net.Close(UdpSocket);
    UdpSocket = NoNetSocket;
}
BENCHMARK(BM_FlushUdpPositionQueueToFortySevenGuests);

}  // namespace
