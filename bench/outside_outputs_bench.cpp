// One OutSim and one OutGauge datagram: filled from a car and sent on the
// connected socket to a UDP socket on 127.0.0.1 that never reads (once its
// buffer is full the datagrams are dropped, the send costs the same).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/settings.h"
#include "core/text_utils.h"
#include "insim/outside_outputs.h"
#include "platform/net_socket.h"
#include "vehicle/car_object.h"

namespace {

// A car in third gear at 30 m/s, heading, pitch and roll all non-zero.
std::unique_ptr<CarObject> OutputBenchCar()
{
    auto car = std::make_unique<CarObject>();
    const float h = 0.7f, p = 0.05f;
    const float m[9] = {std::cos(h), -std::sin(h) * std::cos(p), std::sin(h) * std::sin(p),
                        std::sin(h), std::cos(h) * std::cos(p),  -std::cos(h) * std::sin(p),
                        0.0f,        std::sin(p),               std::cos(p)};
    std::memcpy(car->orientation, m, sizeof(m));
    car->velocity[0] = 20.0f;
    car->velocity[1] = 22.0f;
    car->position = FixVector{65536 * 120, -65536 * 40, 65536 * 2};
    std::memcpy(car->shortName, "XRT", 4);
    car->gear = 4;
    car->dashSpeed = 30.0f;
    car->engine.smoothedSpeed = 576.0f;
    car->engine.flags = 1;
    car->engine.smoothedManifold = 0.6f;
    car->fuel = 25.0f;
    car->tankSize = 40.0f;
    car->fuelLapCount = 2;
    car->fuelLapTotal = 3.0f;
    car->dashLights = 0x3ff;
    return car;
}

// The receiver and the output's settings for one benchmark.
class OutputBenchTarget {
public:
    OutputBenchTarget(char *ip, char *port, size_t portSize)
    {
        NetError error;
        socket_ = NetSockets().OpenUdp(&error);
        NetSockets().Bind(socket_, NetAddress{NetLoopbackIp, 0}, false, &error);
        NetAddress address;
        NetSockets().LocalAddress(socket_, &address);
        CopyString(ip, "127.0.0.1", 16);
        std::snprintf(port, portSize, "%u", address.port);
    }
    ~OutputBenchTarget() { NetSockets().Close(socket_); }
    OutputBenchTarget(const OutputBenchTarget &) = delete;
    OutputBenchTarget &operator=(const OutputBenchTarget &) = delete;

private:
    NetSocket socket_ = NoNetSocket;
};

void BM_OutSimFillAndSend(benchmark::State &state)
{
    const OutputBenchTarget target(OutSimIp, OutSimPort, sizeof(OutSimPort));
    if (!OutSim::UDPConnect()) {
        state.SkipWithError("OutSim did not connect");
        return;
    }
    const auto car = OutputBenchCar();
    uint32_t tick = 0;
    for (auto _ : state) {
        OutSim::Fill(*car, ++tick);
        OutSim::Send();
    }
    OutSim::Close();
}
BENCHMARK(BM_OutSimFillAndSend)->Unit(benchmark::kMicrosecond);

void BM_OutGaugeFillAndSend(benchmark::State &state)
{
    const OutputBenchTarget target(OutGaugeIp, OutGaugePort, sizeof(OutGaugePort));
    if (!OutGauge::UDPConnect()) {
        state.SkipWithError("OutGauge did not connect");
        return;
    }
    const auto car = OutputBenchCar();
    uint32_t tick = 0;
    for (auto _ : state) {
        OutGauge::Fill(*car, ++tick);
        OutGauge::Send();
    }
    OutGauge::Close();
}
BENCHMARK(BM_OutGaugeFillAndSend)->Unit(benchmark::kMicrosecond);

}  // namespace
