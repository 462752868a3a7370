// A joiner's frames into the host after its admission (HandleConnFrame for
// the connection being admitted, which hands them to HandleJoinerPacket),
// on a host of the tests' scripted network with two guests, a layout of 17
// objects, three players (one with a damaged car) and a result. After every
// frame: everything the joiner got is a whole frame, each a join-state
// record of its type's size or the 68-byte refusal text; the host queued at
// most one MP_NEW_USER; JoinerState is still 3, or 4 with the request
// announced.
//
// Input: byte 0 the host (bit 0 "use_master", bit 1 the joiner without a
// master user id, bit 2 the track loading, bit 3 a connection leaving);
// then the joiner's frames, each a size byte n and n bytes (fewer at the
// end of the input).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/debug_log.h"
#include "core/main_window.h"
#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "core/shell_globals.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/join_state_intake.h"
#include "net/joiner_packets.h"
#include "net/net_session.h"
#include "net/position_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "net/track_change.h"
#include "race/game_state.h"
#include "race/mpr_file.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "tests/net/fake_network.h"
#include "vehicle/car_object.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

constexpr int JoinerFuzzGuests = 2;

void CheckJoinerFrames(FakeNetwork &net, FakeNetwork::Peer peer)
{
    const std::vector<uint8_t> got = net.TakePeerReceived(peer);
    size_t at = 0;
    while (at < got.size()) {
        const size_t n = got[at];
        if (n == 0 || at + 1 + n > got.size()) {
            std::abort();  // half a frame went out
        }
        const uint8_t *frame = got.data() + at + 1;
        const bool text = n == 1 + MessagePacketSize && frame[0] == MP_RELIABLE && frame[1] == MP_MESSAGE &&
                          frame[n - 1] == 0;
        if (!text && static_cast<size_t>(JoinStateRecordSize(frame[0])) != n) {
            std::abort();
        }
        at += 1 + n;
    }
}

void CheckQueued()
{
    int newUsers = 0;
    for (int at = GameBatchHeaderSize; at < GameBatchOut[0];) {
        newUsers += GameBatchOut[at + 1] == MP_NEW_USER ? 1 : 0;
        at += 1 + GameBatchOut[at];
    }
    if (newUsers > 1 || (JoinerState != 3 && JoinerState != JS_PROTECTED) ||
        (JoinerState == JS_PROTECTED) != (newUsers == 1)) {
        std::abort();
    }
}

World *FuzzWorld()
{
    static World *world = nullptr;
    if (world == nullptr) {
        world = WorldCreate();
    }
    return world;
}

void SetUpRace()
{
    RaceObject *race = CreateRaceObject();
    CarObject *car = AddFuzzPlayers(race, 3);
    if (car != nullptr) {
        car->damageCount = 1;
    }
    race->resultCount = 1;
    LayoutCircles.count = 17;
    for (int i = 0; i < 17; ++i) {
        LayoutCircles.records[i] = LayoutRecord{};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::strcpy(DebugLogPath, "/dev/null");
    RaceLinks.printMessage = [](const char *, int) {};
    InstallMprNetLinks();
    InstallJoinerPackets();
    if (size < 1) {
        return 0;
    }
    FakeNetwork net;
    const int host = data[0];
    IsHost = 1;
    OnlineFlag = 1;
    NetworkDebug = 0;
    GameState = 1;
    GameClock = 100000;
    ConnToMaster = host & 1 ? 1 : 0;
    TrackLoadingState = host & 4 ? 1 : 0;
    TrackChangingFlag = 0;
    CurrentWorld = FuzzWorld();
    ResetSession(JoinerFuzzGuests + 1, 0);
    SetUpRace();

    NetError error = NetError::None;
    NetAddress address{};
    const NetSocket listener = net.OpenListener(&address);
    FakeNetwork::Peer joiner = FakeNetwork::NoPeer;
    for (int i = 0; i <= JoinerFuzzGuests; ++i) {
        const FakeNetwork::Peer peer = net.ConnectPeer(address.port);
        NetAddress from{};
        SocketRecord &record = SocketTable[i];
        record.InitAccepted(net.Accept(listener, &from, &error), from);
        record.connIndex = static_cast<uint8_t>(i + 1);
        record.sendEnabled = i < JoinerFuzzGuests ? 1 : 0;
        if (i < JoinerFuzzGuests) {
            ConnTable[i + 1].ucid = static_cast<uint8_t>(i + 1);
        } else {
            joiner = peer;
            record.masterUserId = host & 2 ? 0 : 77;
            std::strcpy(record.userName, "joiner");
        }
    }
    ConnectedSocketCount = JoinerFuzzGuests + 1;
    ConnTable[1].leaving = static_cast<uint8_t>(host & 8 ? 1 : 0);
    JoinerState = 3;
    ResetJoinSendStep();

    size_t at = 1;
    while (at + 1 <= size) {
        const int n = data[at];
        at += 1;
        const int available = static_cast<int>(size - at) < n ? static_cast<int>(size - at) : n;
        // The frame in a buffer of its own size, so that a read past it is
        // seen.
        uint8_t *frame = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(available) + 1));
        std::memcpy(frame, data + at, static_cast<size_t>(available));
        at += static_cast<size_t>(available);
        HandleConnFrame(ConnCount, available, available > 0 ? frame : nullptr);
        std::free(frame);
        CheckJoinerFrames(net, joiner);
        CheckQueued();
    }
    for (int i = 0; i < SocketTableSize; ++i) {
        SocketTable[i].Close(true);
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
    JoinerState = JS_NONE;
    ResetJoinSendStep();
    LayoutCircles.count = 0;
    TrackLoadingState = 0;
    DeleteRaceObject();
    CurrentWorld = nullptr;
    ResetSession(0, 0);
    return 0;
}
