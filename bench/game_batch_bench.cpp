// Session frames: offline, eight game packets queued, the batch flushed into
// the own ring, the frame run and every packet dispatched to its handler; a
// frame of 48 connections' batches judged by the sender rules; online, the
// host's frame of 47 guests' batches relayed and its flush to them, on the
// scripted network and on loopback sockets.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "bench/bench_scripted_host.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/net_update.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "vehicle/car_object.h"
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

// --- Online: the host's frames with 47 guests on loopback sockets ---
//
// The real socket service over 127.0.0.1: 47 guests, each a TCP connection
// to the host and a UDP socket of its own; guests 1..32 drive one remote
// car each. A frame is ClockFrame's step, what the guests sent (put on the
// wire outside the timing), the host's UpdateNetSession with its batch
// flushed to all, timed, then the session frame and the guests' receiving
// ends drained and checked byte for byte, outside the timing.

namespace {

constexpr int LoopGuests = 47;
constexpr int LoopCars = 32;
constexpr int LoopBatchPackets = 7;
constexpr int LoopBatchFrame = MinBatchFrame + LoopBatchPackets * 5;  // 40 bytes after the size byte
constexpr int LoopForwardSize = LoopBatchFrame + 3;                   // [n][2][ucid][batch]
constexpr int LoopPositionSize = 68;

struct LoopbackHost {
    NetSocket guestTcp[LoopGuests];
    NetSocket guestUdp[LoopGuests];
    NetAddress hostUdp{NetLoopbackIp, 0};
    bool ready = false;
    const char *failure = nullptr;
    // The bytes each guest must receive this frame (TCP), and the datagrams.
    uint8_t expected[LoopGuests][LoopGuests * LoopForwardSize];
    int expectedSize[LoopGuests] = {};
    int expectedDatagrams = 0;
    uint8_t received[LoopGuests][LoopGuests * LoopForwardSize + 64];
    long tcpBytes = 0;
    long datagrams = 0;

    LoopbackHost()
    {
        for (int g = 0; g < LoopGuests; ++g) {
            guestTcp[g] = NoNetSocket;
            guestUdp[g] = NoNetSocket;
        }
        IsHost = 1;
        OnlineFlag = 1;
        JoinerState = JS_NONE;
        ResetSession(LoopGuests + 1, 0);
        FrameDelay = 50;
        ready = Connect();
        if (!ready) {
            return;
        }
        RaceObject *race = CreateRaceObject();
        race->tick = 100000;
        GameState = 2;
        for (int k = 0; k < LoopCars; ++k) {
            PlayerInfo info{};
            info.name[0] = static_cast<char>('A' + k % 26);
            info.kind = KindRemote;
            info.connection = static_cast<uint8_t>(k + 1);
            info.playerId = static_cast<uint8_t>(k + 1);
            PlayerSlot *slot = race->AddSlot(info);
            slot->car = new CarObject;
            slot->car->isRemote = 1;
        }
    }

    bool Connect()
    {
        NetSocketService &net = NetSockets();
        NetError error = NetError::None;
        ListenSocket = net.OpenTcp(&error);
        NetAddress address{NetLoopbackIp, 0};
        if (!net.Bind(ListenSocket, address, true, &error) || !net.LocalAddress(ListenSocket, &address) ||
            !net.Listen(ListenSocket, LoopGuests, &error)) {
            return false;
        }
        UdpSocket = net.OpenUdp(&error);
        if (!net.Bind(UdpSocket, hostUdp, false, &error) || !net.LocalAddress(UdpSocket, &hostUdp)) {
            return false;
        }
        for (int g = 0; g < LoopGuests; ++g) {
            guestTcp[g] = net.OpenTcp(&error);
            if (!net.ConnectTcp(guestTcp[g], address, 1000, &error)) {
                return false;
            }
            NetAddress from;
            NetSocket accepted = NoNetSocket;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (accepted == NoNetSocket && std::chrono::steady_clock::now() < limit) {
                accepted = net.Accept(ListenSocket, &from, &error);
            }
            guestUdp[g] = net.OpenUdp(&error);
            NetAddress udp{NetLoopbackIp, 0};
            if (accepted == NoNetSocket || !net.Bind(guestUdp[g], udp, false, &error) ||
                !net.LocalAddress(guestUdp[g], &udp)) {
                return false;
            }
            SocketRecord &record = SocketTable[g];
            record.InitAccepted(accepted, from);
            record.connIndex = static_cast<uint8_t>(g + 1);
            record.sendEnabled = 1;
            record.udpAddress = udp;
            ConnTable[g + 1].ucid = static_cast<uint8_t>(g + 1);
            ConnTable[g + 1].numToForward = LoopGuests;
            ConnectedSocketCount.store(g + 1, std::memory_order_release);
        }
        return true;
    }

    ~LoopbackHost()
    {
        DeleteRaceObject();
        GameState = 1;
        for (int g = 0; g < LoopGuests; ++g) {
            SocketTable[g].Close(true);
            SocketTable[g].Clear();
            NetSockets().Close(guestTcp[g]);
            NetSockets().Close(guestUdp[g]);
        }
        ConnectedSocketCount = 0;
        CloseListenSocket();
        CloseUdpSocket();
        UdpPosQueueCount = 0;
        ResetSession(0, 0);
        OnlineFlag = 0;
    }

    // Guest g's batch of this clock frame on its TCP connection; every
    // other guest is to receive it forwarded, in the order of the senders'
    // sockets.
    void SendBatch(int g)
    {
        uint8_t frame[1 + LoopBatchFrame] = {LoopBatchFrame, MP_GAME_BATCH};
        frame[2] = static_cast<uint8_t>(ClockFrame);
        frame[3] = static_cast<uint8_t>(ClockFrame >> 8);
        for (int p = 0; p < LoopBatchPackets; ++p) {
            uint8_t *packet = frame + 6 + p * 5;
            packet[0] = 4;
            packet[1] = 8;
            packet[2] = static_cast<uint8_t>(g);
            packet[3] = static_cast<uint8_t>(p);
        }
        if (NetSockets().Send(guestTcp[g], frame, sizeof(frame)).bytes != static_cast<int>(sizeof(frame))) {
            failure = "a guest's batch did not go out";
        }
        for (int d = 0; d < LoopGuests; ++d) {
            if (d != g) {
                uint8_t *out = expected[d] + expectedSize[d];
                out[0] = static_cast<uint8_t>(LoopForwardSize - 1);
                out[1] = MP_FORWARD;
                out[2] = static_cast<uint8_t>(g + 1);
                std::memcpy(out + 3, frame + 1, LoopBatchFrame);
                expectedSize[d] += LoopForwardSize;
            }
        }
    }

    // A position record of car k (guest k + 1's) stamped with this frame.
    void SendPosition(int k)
    {
        uint8_t record[LoopPositionSize] = {};
        record[0] = static_cast<uint8_t>(ClockFrame);
        record[1] = static_cast<uint8_t>(ClockFrame >> 8);
        record[2] = static_cast<uint8_t>(k + 1);
        for (int i = 12; i < LoopPositionSize; ++i) {
            record[i] = static_cast<uint8_t>(i + k);
        }
        if (NetSockets().SendTo(guestUdp[k], hostUdp, record, sizeof(record)).bytes != LoopPositionSize) {
            failure = "a position datagram did not go out";
        }
    }

    // Waits (bounded) until the host's sockets of the senders have what was
    // sent: the poll of the timed frame must find it.
    void AwaitArrival(const int *senders, int count, bool datagrams)
    {
        NetPollEntry entries[LoopGuests + 1];
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            int n = 0;
            for (int s = 0; s < count; ++s) {
                entries[n++].socket = SocketTable[senders[s]].socket;
            }
            if (datagrams) {
                entries[n++].socket = UdpSocket;
            }
            NetSockets().Poll(entries, n);
            bool all = true;
            for (int e = 0; e < n; ++e) {
                all = all && entries[e].readable;
            }
            if (all) {
                return;
            }
            if (std::chrono::steady_clock::now() > limit) {
                failure = "what the guests sent did not arrive";
                return;
            }
        }
    }

    // Each guest's TCP bytes of the frame: the forwards, then the host's
    // batch of this frame; and one datagram for each guest that some other
    // car's record is relayed to.
    void Drain()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int g = 0; g < LoopGuests && failure == nullptr; ++g) {
            const int want = expectedSize[g] + GameBatchHeaderSize;
            int got = 0;
            while (got < want && std::chrono::steady_clock::now() < limit) {
                const NetIoResult result = NetSockets().Receive(guestTcp[g], received[g] + got, want - got);
                if (result.error == NetError::None && result.bytes > 0) {
                    got += result.bytes;
                }
            }
            const uint8_t *batch = received[g] + expectedSize[g];
            if (got != want || std::memcmp(received[g], expected[g], static_cast<size_t>(expectedSize[g])) != 0 ||
                batch[0] != GameBatchHeaderSize - 1 || batch[1] != MP_GAME_BATCH ||
                batch[2] != static_cast<uint8_t>(ClockFrame)) {
                failure = "a guest did not receive the frame's bytes as sent";
            }
            tcpBytes += got;
            expectedSize[g] = 0;
        }
        int got = 0;
        for (int g = 0; g < LoopGuests; ++g) {
            uint8_t datagram[256];
            NetAddress from;
            bool truncated = false;
            while (NetSockets().ReceiveFrom(guestUdp[g], datagram, sizeof(datagram), &from, &truncated).error ==
                   NetError::None) {
                ++got;
            }
        }
        // A datagram may still be on its way: it is counted in a later frame.
        datagrams += got;
    }
};

// Frames of the host on loopback sockets: `senders(frame, list)` names the
// guests whose batch comes in that frame, `cars(frame, list)` the cars
// whose position record does.
template <typename Senders, typename Cars>
void RunLoopbackFrames(benchmark::State &state, Senders senders, Cars cars)
{
    LoopbackHost host;
    if (!host.ready) {
        state.SkipWithError("loopback connections failed");
        return;
    }
    int list[LoopGuests];
    const auto arrive = [&](long f) {
        ++ClockFrame;
        const int count = senders(f, list);
        for (int s = 0; s < count; ++s) {
            host.SendBatch(list[s]);
        }
        int carList[LoopCars];
        const int carCount = cars(f, carList);
        for (int k = 0; k < carCount; ++k) {
            host.SendPosition(carList[k]);
        }
        host.AwaitArrival(list, count, carCount > 0);
    };
    const auto after = [&] {
        if (AllConnsCaughtUp()) {
            RunSessionFrame();
        }
        host.Drain();
    };
    // Every guest's first batch fills its ring FrameDelay frames ahead.
    ++ClockFrame;
    for (int g = 0; g < LoopGuests; ++g) {
        list[g] = g;
        host.SendBatch(g);
    }
    host.AwaitArrival(list, LoopGuests, false);
    UpdateNetSession(1);
    after();
    long frames = 0;
    AllocationCount = 0;
    host.tcpBytes = 0;
    host.datagrams = 0;
    for (auto _ : state) {
        state.PauseTiming();
        arrive(frames);
        state.ResumeTiming();
        CountingAllocations = true;
        UpdateNetSession(1);
        CountingAllocations = false;
        state.PauseTiming();
        after();
        state.ResumeTiming();
        ++frames;
        if (host.failure != nullptr) {
            break;
        }
    }
    if (host.failure != nullptr) {
        state.SkipWithError(host.failure);
    }
    if (ConnectedSocketCount.load() != LoopGuests) {
        state.SkipWithError("a guest was dropped");
    }
    for (int g = 0; g < LoopGuests; ++g) {
        if (SocketTable[g].closing || SocketTable[g].store != nullptr) {
            state.SkipWithError("a guest's socket failed or blocked");
            break;
        }
    }
    const double perFrame = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
    state.counters["allocations"] = static_cast<double>(AllocationCount.load()) * perFrame;
    state.counters["tcp_bytes"] = static_cast<double>(host.tcpBytes) * perFrame;
    state.counters["datagrams"] = static_cast<double>(host.datagrams) * perFrame;
}

// A typical frame: one guest's batch (each flushes every FrameDelay + 1
// frames) relayed to the 46 others, and the records of 32 cars at 6 a
// second (two a frame) relayed to the 46 other guests, the host's batch
// to all 47. Target: at most 1 ms of CPU, no allocation.
void BM_LoopbackHostFrameTypical(benchmark::State &state)
{
    RunLoopbackFrames(
        state,
        [](long f, int *out) {
            out[0] = static_cast<int>(f % LoopGuests);
            return 1;
        },
        [](long f, int *out) {
            out[0] = static_cast<int>(2 * f % LoopCars);
            out[1] = static_cast<int>((2 * f + 1) % LoopCars);
            return 2;
        });
}
BENCHMARK(BM_LoopbackHostFrameTypical)->Unit(benchmark::kMicrosecond);

// A burst: every guest's batch in one frame, 47 x 46 = 2162 forwards, and
// the host's batch to all 47. Target: at most 10 ms of CPU, no allocation.
void BM_LoopbackHostFrameBurst(benchmark::State &state)
{
    RunLoopbackFrames(
        state,
        [](long, int *out) {
            for (int g = 0; g < LoopGuests; ++g) {
                out[g] = g;
            }
            return LoopGuests;
        },
        [](long, int *) { return 0; });
}
BENCHMARK(BM_LoopbackHostFrameBurst)->Unit(benchmark::kMillisecond);

}  // namespace
