// Session frames: offline, eight game packets queued, the batch flushed into
// the own ring, the frame run and every packet dispatched to its handler;
// online, the host's frame of 47 guests' batches relayed and its flush to
// them.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/session_clock.h"
#include "tests/allocation_count.h"
#include "tests/net/fake_network.h"

namespace {

uint32_t HandledBytes = 0;

void CountPacket(int, const uint8_t *packet, int length)
{
    HandledBytes += static_cast<uint32_t>(packet[1] + length);
}

void BM_OfflineFrameOfEightPackets(benchmark::State &state)
{
    ResetSessionAsHost();
    SetGamePacketHandler(56, CountPacket);
    uint8_t packet[8] = {56};
    for (auto _ : state) {
        for (int p = 0; p < 8; ++p) {
            packet[1] = static_cast<uint8_t>(p);
            QueueGamePacket(packet, sizeof(packet));
        }
        ++ClockFrame;
        if (static_cast<int32_t>(OwnFrameMark - ClockFrame) < 0) {
            FlushGameBatch(0);
        }
        RunSessionFrame();
    }
    benchmark::DoNotOptimize(HandledBytes);
    SetGamePacketHandler(56, nullptr);
    ResetSession(0, 0);
}
BENCHMARK(BM_OfflineFrameOfEightPackets);

}  // namespace

// --- Online: the host's frames with 47 guests on the scripted network ---

namespace {

constexpr int BenchGuests = 47;

// A host with 47 connected guests on the fake network, each forwarding to
// every other. The peers' received bytes are forgotten after each frame
// (their room kept), so only the code under test allocates while counted.
struct FullHost {
    FakeNetwork net;
    FakeNetwork::Peer peers[BenchGuests] = {};
    NetSocket listener = NoNetSocket;

    FullHost()
    {
        NetError error = NetError::None;
        listener = net.OpenTcp(&error);
        NetAddress address{0, 0};
        net.Bind(listener, address, true, &error);
        net.LocalAddress(listener, &address);
        net.Listen(listener, BenchGuests, &error);
        IsHost = 1;
        OnlineFlag = 1;
        ResetSession(BenchGuests + 1, 0);
        FrameDelay = 50;
        for (int i = 0; i < BenchGuests; ++i) {
            peers[i] = net.ConnectPeer(address.port);
            NetAddress from;
            SocketRecord &record = SocketTable[i];
            record.Clear();
            record.socket = net.Accept(listener, &from, &error);
            record.peer = from;
            record.connIndex = static_cast<uint8_t>(i + 1);
            record.sendEnabled = 1;
            ConnTable[i + 1].ucid = static_cast<uint8_t>(i + 1);
            ConnTable[i + 1].numToForward = BenchGuests;
        }
        ConnectedSocketCount = BenchGuests;
        ConnTable[0].skip = 1;  // the host's own ring is not what is measured
    }
    ~FullHost()
    {
        for (int i = 0; i < BenchGuests; ++i) {
            SocketTable[i].Close(true);
            SocketTable[i].Clear();
        }
        ConnectedSocketCount = 0;
        net.Close(listener);
        ResetSession(0, 0);
        OnlineFlag = 0;
    }
    void ForgetReceived()
    {
        for (FakeNetwork::Peer peer : peers) {
            net.ClearPeerReceived(peer);
        }
    }
};

// One host frame: a 40-byte batch from every guest (seven 4-byte game
// packets) read, stored and relayed to the 46 others, then the session
// frame that takes them. Target: at most 1 ms, no allocation.
void BM_HostFrameRelayingFortySevenBatches(benchmark::State &state)
{
    FullHost host;
    uint8_t batch[41] = {40, 0};
    for (int p = 0; p < 7; ++p) {
        uint8_t *packet = batch + 6 + p * 5;
        packet[0] = 4;
        packet[1] = 8;
        packet[2] = static_cast<uint8_t>(p);
    }
    const auto arrive = [&] {
        ++ClockFrame;
        batch[2] = static_cast<uint8_t>(ClockFrame);
        batch[3] = static_cast<uint8_t>(ClockFrame >> 8);
        host.ForgetReceived();
        for (FakeNetwork::Peer peer : host.peers) {
            host.net.PeerSend(peer, batch, sizeof(batch));
        }
    };
    const auto frame = [] {
        PollSockets(nullptr, HandleConnFrame);
        if (AllConnsCaughtUp()) {
            RunSessionFrame();
        }
    };
    // One frame first: the peers' buffers on the scripted network grow to
    // a frame's bytes.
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
    if (ConnectedSocketCount.load() != BenchGuests || SocketTable[0].closing) {
        state.SkipWithError("a guest was dropped");
    }
    if (host.net.PeerReceived(host.peers[0]).size() != (BenchGuests - 1) * (sizeof(batch) + 2)) {
        state.SkipWithError("the batches were not relayed");
    }
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
    state.counters["relayed"] = static_cast<double>(BenchGuests * (BenchGuests - 1));
}
BENCHMARK(BM_HostFrameRelayingFortySevenBatches)->Unit(benchmark::kMicrosecond);

// The host's flush to 47 guests: the batch (eight packets) closed, sent to
// each with its own echo, stored in the own ring. Target: at most 50 us.
void BM_FlushGameBatchToFortySevenGuests(benchmark::State &state)
{
    FullHost host;
    ConnTable[0].skip = 0;
    uint8_t packet[8] = {8};
    const auto queue = [&] {
        host.ForgetReceived();
        for (int p = 0; p < 8; ++p) {
            packet[1] = static_cast<uint8_t>(p);
            QueueGamePacket(packet, 4);
        }
        ++ClockFrame;
    };
    queue();
    FlushGameBatch(0);  // the peers' buffers grow to a batch
    RunSessionFrame();
    long frames = 0;
    AllocationCount = 0;
    for (auto _ : state) {
        state.PauseTiming();
        queue();
        state.ResumeTiming();
        CountingAllocations = true;
        FlushGameBatch(0);
        CountingAllocations = false;
        state.PauseTiming();
        RunSessionFrame();  // keeps the own ring from filling
        state.ResumeTiming();
        ++frames;
    }
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
}
BENCHMARK(BM_FlushGameBatchToFortySevenGuests)->Unit(benchmark::kMicrosecond);

}  // namespace
