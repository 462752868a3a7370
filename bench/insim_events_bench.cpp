// InSim's work in a frame of a twenty-car race followed by eight guests
// (four TCP, four UDP, each asking for IS_NLP and IS_MCI): the poll with
// its state packet, and a tick on which every guest's interval report is
// due. Target: each at most 50 µs, no allocation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "core/text_utils.h"
#include "insim/insim.h"
#include "insim/insim_transport.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/version_text.h"
#include "vehicle/car_object.h"
#include "world/world.h"
#include "bench_arriving_frames.h"
#include "tests/allocation_count.h"
#include "tests/net/fake_network.h"

namespace {

// InSimStart takes its port from the text "29999" copied in the constructor, while the peers and
// datagrams use this number, so the two must change together.
constexpr uint16_t EventsBenchPort = 29999;
constexpr int EventsBenchGuests = 8;
constexpr int EventsBenchCars = 20;

// Nothing advances this value, so anything InSim measures with the clock sees no time pass between
// frames.
uint32_t EventsBenchClock = 1000;

uint32_t EventsBenchNow()
{
    return EventsBenchClock;
}

// InSim with eight reporting guests and a race of twenty moving cars.
class FollowedRace {
public:
    FakeNetwork net;
    // Half of the guests hold a TCP connection here. The UDP half has no object of its own and is
    // told apart only by the source port of its datagrams.
    FakeNetwork::Peer peers[EventsBenchGuests / 2] = {};
    World *world = nullptr;
    int savedKind = 0;
    // Stays false if InSim does not start or fewer than eight guests are admitted. Both benchmarks
    // test it before they measure anything.
    bool ok = false;

    FollowedRace()
    {
        // The UDP guests' packets are counted but not stored; stored copies would grow with each
        // frame and need memory during the run.
        net.KeepSentDatagrams(false);
        GameAdmin[0] = 0;
        GameIp[0] = 0;
        SetVersionText();
        SetInSimClock(EventsBenchNow);
        CopyString(InSimPortText, "29999", InSimPortTextSize);
        if (!InSimStart()) {
            return;
        }
        std::vector<uint8_t> init(44, 0);
        // Byte 0 is the packet's length in bytes and byte 1 its type, 1 for IS_ISI. Bytes not set
        // below stay zero.
        init[0] = 44;
        init[1] = 1;
        init[6] = 16 | 32;   // IS_NLP and IS_MCI
        init[9] = '!';
        init[10] = 10;       // every 10 ms
        std::strcpy(reinterpret_cast<char *>(init.data() + 28), "Bench");
        for (FakeNetwork::Peer &peer : peers) {
            peer = net.ConnectPeer(EventsBenchPort);
            // Polling here lets InSim take the new connection before its init packet is sent. The
            // last peer's init and the UDP inits are left for the poll after both loops.
            InSimPoll();
            net.PeerSend(peer, init.data(), static_cast<int>(init.size()));
        }
        // Source ports 50000 to 50003 make four separate guests out of one address.
        for (int k = 0; k < EventsBenchGuests / 2; ++k) {
            net.SendDatagram({NetLoopbackIp, EventsBenchPort}, {NetLoopbackIp, static_cast<uint16_t>(50000 + k)},
                             init.data(), static_cast<int>(init.size()));
        }
        InSimPoll();
        // Every guest's report is due on every tick.
        for (InSimGuest &guest : InSimGuests) {
            // Set only after the guests were admitted, so that it replaces the interval their init
            // packets asked for.
            guest.interval = 1;
        }
        RaceObject *race = CreateRaceObject();
        savedKind = RaceKind;
        RaceKind = 1;
        world = WorldCreate();
        CurrentWorld = world;
        for (int i = 0; i < EventsBenchCars; ++i) {
            PlayerInfo info{};
            std::snprintf(info.name, sizeof(info.name), "Driver %d", i);
            // Player ids run from 1 to 20, while runningOrder below holds slot indices from 0 to
            // 19.
            info.playerId = static_cast<uint8_t>(i + 1);
            info.kind = KindLocalAi;
            PlayerSlot *slot = race->AddSlot(info);
            CarObject *car = new CarObject;
            slot->car = car;
            car->lapsDone = 1;
            car->progressNode = 40 + i;
            car->remotePhase = -1;
            car->switchBits = 0;
            // Positions are fixed point with 65536 to the metre: car 0 stands at the origin and
            // car 19 at x = 19 m, y = 38 m.
            car->position = {i * 65536, i * 131072, 0};
            const float velocity[3] = {3.0f + i, 40.0f - i, 0.1f};
            // A turn about the vertical axis. Each row has length 1 (0.64 + 0.36), so it is a
            // proper rotation matrix.
            const float orientation[9] = {0.8f, -0.6f, 0, 0.6f, 0.8f, 0, 0, 0, 1};
            const float spin[3] = {0, 0, 0.2f};
            std::memcpy(car->velocity, velocity, sizeof(velocity));
            std::memcpy(car->orientation, orientation, sizeof(orientation));
            std::memcpy(car->angularVelocity, spin, sizeof(spin));
            race->runningOrder[i] = static_cast<uint8_t>(i);
        }
        race->orderCount = EventsBenchCars;
        int guests = 0;
        for (const InSimGuest &guest : InSimGuests) {
            guests += guest.state == InSimUdpGuest || guest.state == InSimTcpGuest ? 1 : 0;
        }
        ok = guests == EventsBenchGuests;
    }

    ~FollowedRace()
    {
        // InSim stops while the race and world it reports on still exist. After a failed start the
        // world pointer is null and that part is skipped.
        InSimStop();
        SetInSimClock(nullptr);
        DeleteRaceObject();
        if (world != nullptr) {
            WorldDestroy(world);
            CurrentWorld = nullptr;
        }
        RaceKind = savedKind;
    }

    // The TCP guests' received bytes dropped outside the timing.
    void Drain()
    {
        // Without this the receive buffers of the four TCP peers would grow with every frame. The
        // UDP guests need no such step, as their datagrams are not kept.
        for (FakeNetwork::Peer peer : peers) {
            net.ClearPeerReceived(peer);
        }
    }
};

void BM_InSimPollTwentyCars(benchmark::State &state)
{
    FollowedRace race;
    if (!race.ok) {
        state.SkipWithError("the guests were not admitted");
        return;
    }
    // The first callable prepares a frame and the second is the measured work. The returned frame
    // count turns the allocation total into a figure per frame, with zero frames guarded against
    // division.
    const long frames = RunArrivingFrames(state, [&] { race.Drain(); }, [] { InSimPoll(); });
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
}
BENCHMARK(BM_InSimPollTwentyCars)->Unit(benchmark::kMicrosecond);

void BM_InSimTickTwentyCars(benchmark::State &state)
{
    FollowedRace race;
    if (!race.ok) {
        state.SkipWithError("the guests were not admitted");
        return;
    }
    const long frames = RunArrivingFrames(state, [&] { race.Drain(); }, [] { InSimTick(); });
    // Each guest got one IS_NLP and three IS_MCI a tick.
    state.counters["allocations"] = frames > 0 ? static_cast<double>(AllocationCount.load()) / frames : 0.0;
    // Twenty cars at eight to an IS_MCI make packets of 8, 8 and 4; with one IS_NLP that is 4 a
    // guest, or 32 a tick. The inverted rate shows the time for one packet.
    state.counters["packets"] = benchmark::Counter(static_cast<double>(frames) * EventsBenchGuests * 4,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InSimTickTwentyCars)->Unit(benchmark::kMicrosecond);

}  // namespace
