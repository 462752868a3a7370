// One datagram on the session's UDP socket, on the host and on a guest,
// racing with two remote players of two guests that share one address.
//
// Input: byte 0 picks the side (bit 0: guest), a cut datagram (bit 1) and
// the sender (bits 2-3: either guest's port, a port not seen before, another
// address); bytes 1-2 the clock frame; the rest is the datagram.

#include <cstddef>
#include <cstdint>

#include "net/game_batch.h"
#include "net/net_session.h"
#include "net/socket_layer.h"
#include "race/game_state.h"
#include "race/race_links.h"
#include "race/race_object.h"
#include "race/session_clock.h"
#include "vehicle/car_object.h"

namespace {

constexpr uint32_t GuestIp = NetLoopbackIp;
constexpr uint16_t GuestPorts[2] = {50001, 50002};

void SetUpSession()
{
    static bool done = false;
    if (!done) {
        done = true;
        RaceLinks.printMessage = [](const char *, int) {};
    }
    ResetSession(3, 0);
    RaceObject *race = CreateRaceObject();
    race->tick = 200;
    for (int i = 0; i < 2; ++i) {
        PlayerInfo info{};
        info.playerId = static_cast<uint8_t>(i + 1);
        info.connection = static_cast<uint8_t>(i + 1);
        PlayerSlot *slot = race->AddSlot(info);
        if (slot != nullptr) {
            slot->car = new CarObject;
            slot->car->isRemote = 1;
        }
    }
    for (int i = 0; i < 2; ++i) {
        SocketRecord &record = SocketTable[i];
        record.Clear();
        // A socket number no service hands out: sends to it fail quietly.
        record.socket = 1000 + i;
        record.connIndex = static_cast<uint8_t>(i + 1);
        record.peer = {GuestIp, static_cast<uint16_t>(40000 + i)};
        record.udpAddress = {GuestIp, GuestPorts[i]};
    }
    ConnectedSocketCount = 2;
    JoinerState = JS_NONE;
    UdpPosQueueCount = 0;
    GuestUdpContact = 0;
    GameState = 2;
    RaceFrameBase = 100;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    SetUpSession();
    const uint8_t mode = data[0];
    ClockFrame = 70000u + static_cast<uint32_t>(data[1] | data[2] << 8);
    const uint8_t *datagram = data + 3;
    const int n = static_cast<int>(size - 3 < 256 ? size - 3 : 256);
    const bool truncated = (mode & 2) != 0 || size - 3 > 256;
    NetAddress from{GuestIp, GuestPorts[0]};
    switch ((mode >> 2) & 3) {
    case 1:
        from.port = GuestPorts[1];
        break;
    case 2:
        from.port = 50003;
        break;
    case 3:
        from.ip = 0x0a000001u;
        break;
    default:
        break;
    }
    if (mode & 1) {
        IsHost = 0;
        ReceiveGuestUdp(datagram, n, truncated);
        ReceiveTcpPositions(datagram, n);
    } else {
        IsHost = 1;
        ReceiveHostUdp(datagram, n, truncated, from);
        FlushUdpPositionQueue();
    }

    IsHost = 1;
    for (int i = 0; i < 2; ++i) {
        SocketTable[i].Clear();
    }
    ConnectedSocketCount = 0;
    UdpPosQueueCount = 0;
    GuestUdpContact = 0;
    DeleteRaceObject();
    ResetSession(0, 0);
    GameState = 1;
    return 0;
}
