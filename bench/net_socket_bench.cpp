// The socket layer's per-frame work on the host, one benchmark per
// function.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "net/socket_layer.h"
#include "platform/net_socket.h"
#include "tests/net/fake_network.h"

namespace {

// PollSockets is given this as its frame handler; the quiet guests send nothing for it to handle.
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
        // Port 0 lets the system choose a free port, and LocalAddress reads it back for the
        // clients to connect to. The first failing call ends the chain and leaves ready false.
        ready = net.Bind(listener, address, true, &error) && net.LocalAddress(listener, &address) &&
                net.Listen(listener, Count, &error);
        for (int i = 0; i < Count && ready; ++i) {
            clients[i] = net.OpenTcp(&error);
            // Connecting before accepting works on one thread because the system completes the
            // connection in the listener's queue.
            ready = net.ConnectTcp(clients[i], address, 1000, &error);
            NetAddress peer;
            NetSocket accepted = NoNetSocket;
            // An accept may find nothing yet, so it is tried again. The limit turns a lost
            // connection into a failed setup instead of an endless loop.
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
        // Connections already accepted stay open without the listener.
        net.Close(listener);
        // Stored after the records are filled, with release order, so a thread that reads the
        // count with acquire order also sees complete records. After a failed setup it is 0.
        ConnectedSocketCount.store(ready ? Count : 0, std::memory_order_release);
        ConnectingSocketCount = 0;
        ListenSocket = NoNetSocket;
    }

    ~QuietGuests()
    {
        for (int i = 0; i < Count; ++i) {
            NetSockets().Close(clients[i]);
            // The handle is read from the record before Clear resets it.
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
    // A dropped guest would have shortened the later polls, so the timing counts only if all 48
    // remain.
    if (ConnectedSocketCount.load() != QuietGuests::Count) {
        state.SkipWithError("a quiet guest was dropped");
    }
}
BENCHMARK(BM_PollSockets);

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
        // Differs from the TCP peer port above, so each guest has its own UDP destination, from
        // port 20000 to 20046.
        record.udpAddress = {NetLoopbackIp, static_cast<uint16_t>(20000 + i)};
    }
    ConnectedSocketCount = Guests;
    JoinerState = JS_NONE;
    UdpPosEntry queued[UdpPosQueueSize] = {};
    for (int q = 0; q < UdpPosQueueSize; ++q) {
        queued[q].socketIndex = static_cast<uint32_t>(q);
        // Gives the record the connection index of its sender: entry 0 comes from socket 0, whose
        // connIndex is 1.
        queued[q].packet[2] = static_cast<uint8_t>(q + 1);
    }
    for (auto _ : state) {
        for (int q = 0; q < UdpPosQueueSize; ++q) {
            // The flush uses up the queue, so it is filled again on each pass. This copying is
            // part of the measured time.
            UdpPosQueue[q] = queued[q];
        }
        UdpPosQueueCount = UdpPosQueueSize;
        FlushUdpPositionQueue();
    }
    // Shown as datagrams per second, from the network's running total.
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
