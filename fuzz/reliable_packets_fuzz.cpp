// Reliable packets as connections deliver them (HandleReliablePacket with
// the program's own handlers), first on a host, then on a guest, each of
// three connections on the tests' scripted network, over a race of four
// slots (connections 0, 1, 2 and 0 again), each with a bare car. After
// every packet: what any peer got is whole frames, each batch whole packets,
// and a new player in them drives for the connection that asked; every skin
// queued for download passed the skin-name check; the race holds at most
// its slots.
//
// Input: byte 0 the session (bit 0 a race running, bit 1 the track
// changing, bit 2 mid-race joins allowed, bit 3 connection 1 an admin, bit
// 4 a multiplayer replay playing, bit 5 three cars per guest); then records
// of [connection byte][n][n packet bytes] (fewer at the end of the input),
// the connection taken modulo 3.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "core/skin_name_check.h"
#include "fuzz/fuzz_support.h"
#include "net/downloader.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/kick_votes.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/skin_queue.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "tests/net/fake_network.h"
#include "vehicle/car_object.h"
#include "world/start_lights.h"
#include "world/world.h"

namespace {

constexpr int ReliableFuzzConns = 3;
constexpr int ReliableFuzzSlots = 4;

// Every skin the run queued passed the skin-name check; the queue is left
// empty for the next run.
void CheckQueuedSkins()
{
    SkinDownloadEntry entries[SkinQueueLimit];
    SkinQueue.lock();
    const int n = SkinQueue.copyEntries(entries, SkinQueueLimit);
    SkinQueue.unlock();
    for (int i = 0; i < n; ++i) {
        if (!IsSafeSkinCode(entries[i].code) || !IsSafeSkinFileName(entries[i].skin)) {
            std::abort();
        }
    }
    ResetSkinDownloads();
}

// Whole frames only; a new player the host sends out drives for the
// connection whose request made it.
void CheckPeerFrames(FakeNetwork &net, FakeNetwork::Peer peer, int sender)
{
    const std::vector<uint8_t> got = net.TakePeerReceived(peer);
    size_t at = 0;
    while (at < got.size()) {
        const size_t n = got[at];
        if (n == 0 || at + 1 + n > got.size()) {
            std::abort();  // half a frame went out
        }
        const uint8_t *frame = got.data() + at + 1;
        for (size_t p = 5; frame[0] == MP_GAME_BATCH && p < n; p += 1 + frame[p]) {
            if (p + 1 + frame[p] > n) {
                std::abort();  // a packet past its batch
            }
            if (frame[p] == 68 && frame[p + 1] == MP_NEW_PLAYER && frame[p + 1 + 4 + 32] != sender) {
                std::abort();
            }
        }
        at += 1 + n;
    }
}

World *ReliableFuzzWorld()
{
    static World *world = nullptr;
    if (world == nullptr) {
        world = WorldCreate();
        world->startPositionCount = 8;
    }
    return world;
}

void SetUpRace(int session)
{
    RaceObject *race = CreateRaceObject();
    for (int i = 0; i < ReliableFuzzSlots; ++i) {
        PlayerInfo info{};
        info.name[0] = static_cast<char>('A' + i);
        info.playerId = static_cast<uint8_t>(i + 1);
        info.connection = static_cast<uint8_t>(i % ReliableFuzzConns);
        info.kind = info.connection == OwnConnIndex ? KindLocal : KindRemote;
        PlayerSlot *slot = race->AddSlot(info);
        if (slot != nullptr) {
            slot->car = new CarObject;
            std::strcpy(slot->car->skinTextureName, "XRT_RED");
        }
    }
    if (session & 1) {
        GameState = 2;
        RaceKind = 1;
        race->raceLength = 3;
        ReliableFuzzWorld()->startLightState = StartLightsGreen;
    }
}

// One instance: the sockets of its links on the scripted network, then the
// packets.
void RunInstance(bool host, int session, const uint8_t *data, size_t size)
{
    FakeNetwork net;
    IsHost = host ? 1 : 0;
    OnlineFlag = 1;
    GameState = 1;
    GameClock = 100000;
    TrackChangingFlag = (session & 2) != 0 ? 1 : 0;
    HostRuleFlags = (session & 4) != 0 ? 32u : 0u;
    MultiplayerReplayPlaying = (session & 16) != 0 ? 1 : 0;
    CarsPerGuest = (session & 32) != 0 ? 3 : 1;
    CurrentWorld = ReliableFuzzWorld();
    ResetSession(ReliableFuzzConns, host ? 0 : 2);
    for (int c = 1; c < ReliableFuzzConns; ++c) {
        ConnTable[c].ucid = static_cast<uint8_t>(c);
    }
    ConnTable[1].admin = static_cast<uint8_t>((session & 8) != 0 ? 1 : 0);
    SetUpRace(session);

    NetError error = NetError::None;
    NetAddress address{};
    const NetSocket listener = net.OpenListener(&address);
    FakeNetwork::Peer peers[ReliableFuzzConns - 1] = {};
    const int links = host ? ReliableFuzzConns - 1 : 1;
    for (int i = 0; i < links; ++i) {
        peers[i] = net.ConnectPeer(address.port);
        NetAddress from{};
        SocketRecord &record = SocketTable[i];
        record.InitAccepted(net.Accept(listener, &from, &error), from);
        record.connIndex = static_cast<uint8_t>(host ? i + 1 : 0);
        record.sendEnabled = 1;
        std::strcpy(record.userName, "user");
    }
    ConnectedSocketCount = links;

    size_t at = 1;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        // The packet in a buffer of its own size, so that a read past it is
        // seen.
        uint8_t *packet = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(record.available) + 1));
        std::memcpy(packet, record.bytes, static_cast<size_t>(record.available));
        HandleReliablePacket(packet, record.control % ReliableFuzzConns, record.available);
        std::free(packet);
        for (int i = 0; i < links; ++i) {
            CheckPeerFrames(net, peers[i], record.control % ReliableFuzzConns);
        }
        if (RaceObjectPtr != nullptr && RaceObjectPtr->slotCount > MaxRaceSlots) {
            std::abort();
        }
    }
    FuzzClearSockets();
    net.Close(listener);
    DeleteRaceObject();
    CurrentWorld = nullptr;
    ResetSession(0, 0);
    IsHost = 1;
    OnlineFlag = 0;
    CarsPerGuest = 1;
    GameState = 1;
    RaceKind = 0;
    HostRuleFlags = 0;
    TrackChangingFlag = 0;
    MultiplayerReplayPlaying = 0;
    ReliableFuzzWorld()->startLightState = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A vote carried out bans its target, which writes the ban list: the
    // run works in a scratch folder.
    FuzzScratch();
    std::strcpy(DebugLogPath, "/dev/null");
    FuzzRegisterSessionPackets();
    RegisterKickVotes();
    // The session's skin requests are queued, never started: the session
    // is listed on the master server and holds the network.
    ConnToMaster = 1;
    HostUsesMaster = 1;
    AutoGetSkins = 1;
    HelmetSkins = 1;
    WinsockUsers[WinsockUserSession] = 1;
    if (size < 1) {
        return 0;
    }
    RunInstance(true, data[0], data, size);
    CheckQueuedSkins();
    RunInstance(false, data[0], data, size);
    CheckQueuedSkins();
    return 0;
}
