// Game batches and reliable packets as a connection delivers them, through
// the program's own handlers (the ones it registers at start-up): the bytes
// stored as a batch entry of the host's own connection, then as one of
// guest 1 on a host of three connections and on the third connection's
// guest, each run through a session frame, so that the sender rules judge
// every packet, and again from guest 2 in the next frame; and handed to the
// reliable packet handler.

#include <cstddef>
#include <cstdint>

#include "app/race_object_services.h"
#include "net/game_batch.h"
#include "net/game_packets.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_length.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/race_packets.h"
#include "vehicle/car_object.h"

namespace {

constexpr int Connections = 3;

void RegisterHandlers()
{
    static bool done = false;
    if (!done) {
        done = true;
        RegisterRaceNetworkLinks();
        RaceLinks.printMessage = [](const char *, int) {};
    }
}

// A grid for the packets to act on: player 1 of the host with a bare car
// (so that the race packets reach their work), an AI of the host, and
// player 3 of connection 1 with a bare car, so that the owner rule is met
// and broken.
void MakeGrid(int connections)
{
    RaceObject *race = CreateRaceObject();
    race->tick = 100000;
    for (int i = 0; i < 3; ++i) {
        PlayerInfo info{};
        info.name[0] = static_cast<char>('A' + i);
        info.kind = i == 0 ? KindLocal : i == 1 ? KindLocalAi : KindRemote;
        info.playerId = static_cast<uint8_t>(i + 1);
        info.connection = static_cast<uint8_t>(i == 2 && connections > 1 ? 1 : 0);
        PlayerSlot *slot = race->AddSlot(info);
        if (slot != nullptr && i != 1) {
            slot->car = new CarObject;
            slot->car->isRemote = i == 2 ? 1u : 0u;
        }
    }
}

// One session frame in which connection `sender` sends the entry and the
// others an empty batch.
void RunFrame(int sender, const uint8_t *data, int entry)
{
    for (int c = 0; c < ConnCount; ++c) {
        ConnTable[c].StoreBatch(data, c == sender ? entry : 0, c);
    }
    RunSessionFrame();
}

void EndSession()
{
    for (int i = 0; i < SocketTableSize; ++i) {
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
    DeleteRaceObject();
    ClearFastestLap();
    ResetSession(0, 0);
    IsHost = 1;
    HostRuleFlags = 0;
    GameState = 1;
    SetupRaceLength = 3;
    SetupWind = 0;
    SetupQualifyMinutes = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RegisterHandlers();
    const int entry = size < 255 ? static_cast<int>(size) : 255;

    // The host's own batch, and the bytes as a reliable packet.
    ResetSessionAsHost();
    MakeGrid(1);
    RunFrame(0, data, entry);
    HandleReliablePacket(data, 0, static_cast<int>(size));
    EndSession();

    // Guest 1's batch on a host with two guests (guest 1 an admin, its
    // socket record standing so that a rejection drops it), and the same
    // batch forwarded to the other guest.
    for (int own = 0; own < Connections; own += Connections - 1) {
        IsHost = own == 0 ? 1 : 0;
        ResetSession(Connections, own);
        ConnTable[1].admin = 1;
        HostRuleFlags = size > 0 ? data[0] : 0;
        if (own == 0) {
            SocketTable[0].connIndex = 1;
            SocketTable[1].connIndex = 2;
            ConnectedSocketCount = 2;
        }
        // Connection k has ucid k, so that packets naming a connection by
        // its ucid find it. Guest 2, without a player, sends the same entry
        // a frame later: what two connections agree on (a take-over) runs.
        for (int c = 0; c < Connections; ++c) {
            ConnTable[c].ucid = static_cast<uint8_t>(c);
        }
        MakeGrid(Connections);
        RunFrame(1, data, entry);
        RunFrame(2, data, entry);
        EndSession();
    }
    return 0;
}
