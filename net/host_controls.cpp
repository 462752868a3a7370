#include "net/host_controls.h"

#include <cstdint>

#include "core/translation_table.h"
#include "net/conn_frames.h"
#include "net/game_batch.h"
#include "net/host_supervision.h"
#include "net/net_session.h"
#include "net/race_setup_packets.h"
#include "net/session_packets.h"
#include "net/socket_layer.h"
#include "race/game_session.h"
#include "race/game_state.h"
#include "race/race_object.h"
#include "race/race_requests.h"

namespace {

constexpr int ByeSize = 4;
constexpr uint32_t LinkEndLeft = 1;

bool IsLinkedGuest()
{
    return !IsHost && OnlineFlag && FindSocketByConnId(0) >= 0;
}

}  // namespace

int LeaveHost()
{
    RaceObject *race = RaceObjectPtr;
    if (IsHost || !OnlineFlag || race == nullptr) {
        return 0;
    }
    if (GuestConnectingFlag) {
        RefuseWhileGuestConnecting(Tx(Text_3a_leavebtn), -1);
        return 0;
    }
    race->SendDistanceUpdates();
    StopReplaysOnLeave();
    SendBye();
    return 1;
}

void SendBye()
{
    if (!IsLinkedGuest()) {
        return;
    }
    const uint8_t bye[ByeSize] = {MP_BYE, 0, 0, 0};
    SendReliableToHost(bye, ByeSize);
    HostLinkEndReason = LinkEndLeft;
}

const char *RefuseLayoutCommand(int)
{
    return nullptr;
}
