// What the master server sends an online host (HandleMasterPacket), packet
// by packet, to a host with two guests on the tests' scripted network and
// its master link open. After every packet: what the master and the guests
// got is whole frames; a queued handicaps packet restricts no car beyond
// 100 %; the accepted-version list and the pending joiners stay within
// their tables, each joiner's name ended.
//
// Input: records of [control][n][n packet bytes] (fewer at the end of the
// input); the packet goes in a buffer of its own size. Bit 0 of the control
// byte gives the host a master user id of its own (1000).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/car_handicaps.h"
#include "core/debug_log.h"
#include "core/settings.h"
#include "core/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "net/game_batch.h"
#include "net/join_handshake.h"
#include "net/master_link.h"
#include "net/net_session.h"
#include "net/player_changes.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "tests/net/fake_network.h"

namespace {

constexpr NetAddress MasterFuzzAddress = {0x0A010203u, 29339};
constexpr int MasterFuzzConns = 3;

void CheckWholeFrames(FakeNetwork &net, FakeNetwork::Peer peer)
{
    const std::vector<uint8_t> got = net.TakePeerReceived(peer);
    for (size_t at = 0; at < got.size(); at += 1 + got[at]) {
        if (got[at] == 0 || at + 1 + got[at] > got.size()) {
            std::abort();
        }
    }
}

void CheckQueuedHandicaps()
{
    for (int at = GameBatchHeaderSize; at < GameBatchOut[0] && at < GameBatchSize; at += 1 + GameBatchOut[at]) {
        const int n = GameBatchOut[at];
        const uint8_t *packet = GameBatchOut + at + 1;
        if (n == 4 + HandicapBlockSize && packet[0] == MP_HANDICAPS) {
            for (int car = 0; car < CarModelCount; ++car) {
                if (packet[4 + 2 * car + 1] > 100) {
                    std::abort();
                }
            }
        }
    }
}

void CheckTables()
{
    if (AcceptedVersionCount < 0 || AcceptedVersionCount > AcceptedVersionLimit ||
        PendingAuthorisationCount < 0 || PendingAuthorisationCount > PendingAuthorisationLimit) {
        std::abort();
    }
    for (int i = 0; i < PendingAuthorisationCount; ++i) {
        if (std::memchr(PendingAuthorisations[i].userName, 0, sizeof(PendingAuthorisations[i].userName)) == nullptr) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The master's command text runs as a command from outside: the run
    // works in a scratch folder.
    FuzzScratch();
    std::strcpy(DebugLogPath, "/dev/null");
    setenv("KZV_MASTER_SERVER", "10.1.2.3:29339", 1);
    FakeNetwork net;
    IsHost = 1;
    OnlineFlag = 1;
    GameState = 1;
    MaxConns = 8;
    ResetSession(MasterFuzzConns, 0);
    for (int c = 0; c < MasterFuzzConns; ++c) {
        ConnTable[c].ucid = static_cast<uint8_t>(c);
        ConnTable[c].masterUserId = 100u + static_cast<uint32_t>(c);
    }
    NetError error = NetError::None;
    NetAddress address{};
    const NetSocket listener = net.OpenListener(&address);
    FakeNetwork::Peer guests[MasterFuzzConns - 1] = {};
    for (int i = 0; i < MasterFuzzConns - 1; ++i) {
        guests[i] = net.ConnectPeer(address.port);
        NetAddress from{};
        SocketRecord &record = SocketTable[i];
        record.InitAccepted(net.Accept(listener, &from, &error), from);
        record.connIndex = static_cast<uint8_t>(i + 1);
        record.sendEnabled = 1;
    }
    ConnectedSocketCount = MasterFuzzConns - 1;

    ResetMasterLink();
    net.ListenRemote(MasterFuzzAddress);
    uint8_t registration[MasterRegistrationSize];
    BuildMasterRegistration(registration, MasterRequestHostRegistration, 1);
    if (!OpenMasterLink(registration, false, MasterLinkTicket.load())) {
        std::abort();
    }
    const FakeNetwork::Peer master = net.TakeRemoteConnection(MasterFuzzAddress);
    net.TakePeerReceived(master);

    size_t at = 0;
    FuzzRecord record;
    while (NextFuzzRecord(data, size, at, record)) {
        OwnMasterUserId = (record.control & 1) != 0 ? 1000u : 0u;
        uint8_t *packet = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(record.available) + 1));
        std::memcpy(packet, record.bytes, static_cast<size_t>(record.available));
        HandleMasterPacket(0, record.available, packet);
        std::free(packet);
        CheckWholeFrames(net, master);
        for (FakeNetwork::Peer guest : guests) {
            CheckWholeFrames(net, guest);
        }
        CheckQueuedHandicaps();
        CheckTables();
    }

    ResetMasterLink();
    FuzzClearSockets();
    net.Close(listener);
    ResetSession(0, 0);
    PendingAuthorisationCount = 0;
    ClearAcceptedVersions();
    OwnMasterUserId = 0;
    OnlineFlag = 0;
    unsetenv("KZV_MASTER_SERVER");
    return 0;
}
