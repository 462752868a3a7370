// Session frames: offline, eight game packets queued, the batch flushed into
// the own ring, the frame run and every packet dispatched to its handler; a
// frame of 48 connections' batches judged by the sender rules; online, the
// host's frame of 47 guests' batches relayed and its flush to them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/bench_scripted_host.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "bench_arriving_frames.h"
#include "tests/allocation_count.h"
#include "tests/net/fake_network.h"

namespace {

uint32_t HandledBytes = 0;
long HandledPackets = 0;

void CountPacket(int, const uint8_t *packet, int length)
{
    HandledBytes += static_cast<uint32_t>(packet[1] + length);
    ++HandledPackets;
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

// A host's session frame of 48 connections, each with a batch of eight
// packets that the sender rules judge before their handlers run: packets
// about the sender, about its own player and another's, a race setting
// from a guest without the right, and requests of both kinds. Connections
// 0..31 each have a player (id = index + 1); the others name players they
// do not own. Target: at most 25 us.
void BM_SessionFrameOfFortyEightConnectionsJudged(benchmark::State &state)
{
    constexpr int Connections = 48;
    constexpr uint8_t Types[] = {13, 14, 56, 8, 27, MP_REQUEST};
    IsHost = 1;
    ResetSession(Connections, 0);
    const uint32_t savedRules = HostRuleFlags;
    HostRuleFlags = 0;
    for (const uint8_t type : Types) {
        SetGamePacketHandler(type, CountPacket);
    }
    RaceObject *race = CreateRaceObject();
    race->tick = 100000;
    for (int c = 0; c < MaxRaceSlots && c < Connections; ++c) {
        PlayerInfo info{};
        info.name[0] = static_cast<char>('A' + c % 26);
        info.name[1] = static_cast<char>('a' + c / 26);
        info.kind = c == 0 ? KindLocal : KindRemote;
        info.connection = static_cast<uint8_t>(c);
        info.playerId = static_cast<uint8_t>(c + 1);
        race->AddSlot(info);
    }
    // Each packet's first four bytes; MP_PLAYER_PERCENTS (56) is 8 long.
    uint8_t batches[Connections][64] = {};
    int batchSize = 0;
    for (int c = 0; c < Connections; ++c) {
        const uint8_t own = static_cast<uint8_t>(c + 1);
        const uint8_t other = static_cast<uint8_t>((c + 1) % MaxRaceSlots + 1);  // another's player
        const uint8_t packets[8][4] = {
            {13, 20, 0, 0}, {14, 1, 0, 0},  {56, own, 0, 0},       {56, other, 0, 0},
            {8, own, 2, 0}, {27, 10, 0, 0}, {MP_REQUEST, 1, 0, 0}, {MP_REQUEST, 7, other, 0},
        };
        batchSize = 0;
        for (const auto &packet : packets) {
            batches[c][batchSize] = static_cast<uint8_t>(GamePacketSize(packet[0]));
            std::memcpy(&batches[c][batchSize + 1], packet, 4);
            batchSize += 1 + GamePacketSize(packet[0]);
        }
    }
    const auto store = [&] {
        for (int c = 0; c < Connections; ++c) {
            ConnTable[c].StoreBatch(batches[c], batchSize, c);
        }
    };
    store();
    RunSessionFrame();
    HandledPackets = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store();
        state.ResumeTiming();
        RunSessionFrame();
        ++frames;
    }
    benchmark::DoNotOptimize(HandledBytes);
    // The host's eight, and four of each guest's (the race setting and the
    // two packets about another's player ignored).
    if (frames > 0 && HandledPackets != frames * (8 + 5 * (Connections - 1))) {
        state.SkipWithError("the sender rules judged otherwise");
    }
    state.counters["applied"] = frames > 0 ? static_cast<double>(HandledPackets) / frames : 0.0;
    for (const uint8_t type : Types) {
        SetGamePacketHandler(type, nullptr);
    }
    DeleteRaceObject();
    ResetSession(0, 0);
    HostRuleFlags = savedRules;
}
BENCHMARK(BM_SessionFrameOfFortyEightConnectionsJudged)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- Online: the host's frames with 47 guests on the scripted network ---

namespace {

constexpr int BenchGuests = 47;

// The scripted host, each guest forwarding to every other.
struct FullHost : ScriptedHost<BenchGuests> {
    FullHost()
    {
        FrameDelay = 50;
        for (int i = 0; i < BenchGuests; ++i) {
            ConnTable[i + 1].numToForward = BenchGuests;
        }
        ConnTable[0].skip = 1;  // the host's own ring is not what is measured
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
    const long frames = RunArrivingFrames(state, arrive, frame);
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
