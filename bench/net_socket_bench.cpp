// The multiplayer transport's socket work of one frame, one benchmark per
// function.
#include <benchmark/benchmark.h>

#include "net/socket_layer.h"
#include "platform/net_socket.h"

namespace {

void IgnoreBenchFrame(int, int, const uint8_t *)
{
}

// A host with 48 guests connected over 127.0.0.1 that send nothing: the
// accepted ends fill the connected part of the socket table.
struct QuietGuests {
    static constexpr int Count = 48;
    NetSocket clients[Count];
    bool ready = false;

    QuietGuests()
    {
        NetSocketService &net = NetSockets();
        NetError error;
        const NetSocket listener = net.OpenTcp(&error);
        NetAddress address{NetLoopbackIp, 0};
        ready = net.Bind(listener, address, true, &error) && net.LocalAddress(listener, &address) &&
                net.Listen(listener, Count, &error);
        for (int i = 0; i < Count && ready; ++i) {
            clients[i] = net.OpenTcp(&error);
            ready = net.ConnectTcp(clients[i], address, 1000, &error);
            NetAddress peer;
            NetSocket accepted = NoNetSocket;
            for (int tries = 0; ready && accepted == NoNetSocket && tries < 100000; ++tries) {
                accepted = net.Accept(listener, &peer, &error);
            }
            ready = ready && accepted != NoNetSocket;
            if (ready) {
                SocketTable[i].Clear();
                SocketTable[i].InitAccepted(accepted, peer);
                SocketTable[i].sendEnabled = 1;
            }
        }
        net.Close(listener);
        ConnectedSocketCount.store(ready ? Count : 0, std::memory_order_release);
        ConnectingSocketCount = 0;
        ListenSocket = NoNetSocket;
    }

    ~QuietGuests()
    {
        for (int i = 0; i < Count; ++i) {
            NetSockets().Close(clients[i]);
            NetSockets().Close(SocketTable[i].socket);
            SocketTable[i].Clear();
        }
        ConnectedSocketCount.store(0, std::memory_order_release);
    }
};

void BM_PollSockets(benchmark::State &state)
{
    QuietGuests guests;
    if (!guests.ready) {
        state.SkipWithError("loopback connections failed");
        return;
    }
    for (auto _ : state) {
        PollSockets(nullptr, IgnoreBenchFrame);
    }
    if (ConnectedSocketCount.load() != QuietGuests::Count) {
        state.SkipWithError("a quiet guest was dropped");
    }
}
BENCHMARK(BM_PollSockets);

}  // namespace
